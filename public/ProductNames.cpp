#include "public/ProductNames.h"

namespace ProductNames {

const TProductNames& Names() {
    static const TProductNames names{
        L"Corvane Helmstrand",
        L"Corvane Helmstrand Solen",
        L"Corvane.exe",
        L"CorvaneTray.exe",
        L"VuskBrisa.exe",
        L"Corvane",
        L"Corvane.job",
        L"Vusk Brisa Checker.job",
        L"Corvane PC checkup task",
        L"Corvane PC Checkup Task",
        L"Corvane Helmstrand Solen",
        L"Corvane Notice",
        L"Vusk Brisa",
        L"Corvane Helmstrand Tray",
    };
    return names;
}

}  // namespace ProductNames
