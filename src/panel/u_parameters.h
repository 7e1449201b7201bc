// The parameter set's boxes in the window and its file Parameters.txt in the
// program's folder: eleven lines of unsigned decimals, in parameter order.
#pragma once

#include "u_messages.h"
#include "u_view.h"

#include <string>

// Shows Set in the eleven parameter boxes.
void WriteParametersToTextBoxes(TPanelView& View, const ParameterSet& Set);
// Reads the eleven boxes into Set; a value outside its field raises
// RangeError.
void ReadParametersFromTextBoxes(const TPanelView& View, ParameterSet& Set);
// Rewrites the file whole; raises InOutError.
void WriteParametersToFile(const std::string& Path, const ParameterSet& Set);
// Reads the file into Set when it exists (the reading rules of
// ParseParameterText); raises InOutError or RangeError.
void ReadParametersFromFile(const std::string& Path, ParameterSet& Set);

// Reads a parameter file's text into Set (values before an error are taken,
// later ones keep their values). Raises RangeError or InOutError; `what`
// names the file in messages.
void ParseParameterText(const std::string& text, ParameterSet& Set, const std::string& what);
