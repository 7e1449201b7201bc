/*
 * Maps the control enumerators to their names, and gives controls their start state, start text
 * and operator caption. The three name tables expand from the same lists that declare the enums,
 * so an enumerator's value is the index of its own name, and a control added to a list needs no
 * edit to its table. The other functions are switches that spell out the special cases and leave
 * the rest to their default branch.
 */
#include "display/u_view.h"

#include "analysis/u_calc.h"

// The trailing comma makes each list entry one array element: X(TbxStatus) becomes "TbxStatus",.
#define VANTOREL_NAME_ITEM(name) #name,

namespace vantorel {

const char* BoxName(TBox box) {
    static constexpr const char* names[] = {VANTOREL_BOXES(VANTOREL_NAME_ITEM)};
    // The index is not range-checked, so box must be a declared enumerator: TbxOutMessageLength,
    // second in the list, has value 1 and reads names[1].
    return names[static_cast<int>(box)];
}

const char* LampName(TLamp lamp) {
    static constexpr const char* names[] = {VANTOREL_LAMPS(VANTOREL_NAME_ITEM)};
    return names[static_cast<int>(lamp)];
}

const char* CheckName(TCheck check) {
    static constexpr const char* names[] = {VANTOREL_CHECKS(VANTOREL_NAME_ITEM)};
    return names[static_cast<int>(check)];
}

#undef VANTOREL_NAME_ITEM

bool InitiallyChecked(TCheck check) {
    switch (check) {
        case TCheck::CbxEnableDrive:
        case TCheck::CbxPersistence:
        case TCheck::CbxShowTdiff:
        case TCheck::CbxShowAC:
        case TCheck::CbxShowARim:
        case TCheck::CbxShowWidthDrive:
        case TCheck::CbxShowPrecessionAngle:
        case TCheck::CbxShowShortAxis:
            return true;
        // A check box newly added to the list starts unticked unless it gets a case above.
        default:
            return false;
    }
}

std::string InitialBoxText(TBox box) {
    switch (box) {
        case TBox::TbxAverageFactor_Percent: return std::to_string(DefaultAverageFactor_Percent);
        case TBox::TbxCompassScale: return std::to_string(DefaultCompassScale);
        case TBox::TbxComment: return "Comment";
        default: return "";
    }
}

std::string BoxCaption(TBox box) {
    switch (box) {
        case TBox::TbxTStartLookForCenter: return "Parameters, StartLook Center";
        case TBox::TbxTStartLookForRim_1: return "Parameters, StartLook Rim_1";
        case TBox::TbxTStartLookForRim_2: return "Parameters, StartLook Rim_2";
        case TBox::TbxTMissedCenter: return "Parameters, Missed Center";
        case TBox::TbxTMissedRim_1: return "Parameters, Missed Rim_1";
        case TBox::TbxTMissedRim_2: return "Parameters, Missed Rim_2";
        case TBox::TbxMaxDriveWidth: return "Parameters, Max";
        case TBox::TbxTMinDriveWidth: return "Parameters, Min";
        case TBox::TbxTDrivePosition: return "Parameters, Pos";
        case TBox::TbxRimCoilRadius_mm: return "Parameters, Radius";
        case TBox::TbxSetPoint_Amplitude_mm: return "Parameters, Set_ticks";
        case TBox::TbxAverageFactor_Percent: return "Hall Sensors, Average %";
        case TBox::TbxCompassScale: return "Compass, Scale";
        case TBox::TbxComment: return "General, Comment";
        // Without a caption the control's own name stands in, so TbxStatus gives "TbxStatus" and
        // the result is never empty.
        default: return BoxName(box);
    }
}

}  // namespace vantorel
