// The parameter set's boxes in the window and its file Parameters.txt in the
// program's folder: eleven lines of unsigned decimals, in parameter order.
#pragma once

#include "display/u_view.h"
#include "link/u_messages.h"

#include <array>
#include <string>
#include <vector>

namespace vantorel {

// Shows Set in the eleven parameter boxes.
void WriteParametersToTextBoxes(TPanelView& View, const ParameterSet& Set);
// The texts of the eleven parameter boxes, in parameter order.
inline constexpr std::size_t ParameterCount = 11;
using ParameterTexts = std::array<std::string, ParameterCount>;
// Reads the eleven texts into Set. All are checked first: a text is taken
// only when it is whole a whole number (blanks around it allowed) in its
// field's range. When any is not, Set is left as it was, the refused boxes
// are added to Refused, and RangeError names every one of them as the
// operator sees it, with its range and the value that stays in force.
void ReadParametersFromTexts(const ParameterTexts& Texts, ParameterSet& Set, std::vector<TBox>* Refused = nullptr);
// Whether a parameter box's text would be refused.
bool ParameterTextRefused(TBox Box, const std::string& Text);
// The eleven parameter boxes' texts as the view holds them.
ParameterTexts ParameterTextsOf(const TPanelView& View);
// The parameter boxes, in parameter order.
std::vector<TBox> ParameterBoxes();
// Rewrites the file whole; raises InOutError.
void WriteParametersToFile(const std::string& Path, const ParameterSet& Set);
// Reads the file into Set when it exists (the reading rules of
// ParseParameterText), no more than its first ParameterFileReadLimit bytes;
// only a regular file is read. Raises InOutError or RangeError.
void ReadParametersFromFile(const std::string& Path, ParameterSet& Set);

// The set as its boxes name it, in parameter order: "StartLook Center
// 18000, Missed Center 22000, ...".
std::string ParameterSetText(const ParameterSet& Set);

// As much of the parameter file as is read: eleven short lines need far less.
inline constexpr std::size_t ParameterFileReadLimit = 4096;

// Reads a parameter file's text into Set (values before an error are taken,
// later ones keep their values). Raises RangeError or InOutError; `what`
// names the file in messages. Complete false says the file goes on past
// text: running into its end is then an error of its own. Returns where the
// line after the eleventh value begins (the text's size when it has none).
std::size_t ParseParameterText(const std::string& text, ParameterSet& Set, const std::string& what,
                               bool complete = true);

}  // namespace vantorel
