#pragma once
// What the command line adds to the core's refusals: how its user gets past
// them, naming its own options. The core says what is wrong and of what
// kind; only here do the flags appear.

#include "archive/DatRepack.h"
#include "formats/Export.h"
#include "formats/Import.h"

#include <string>
#include <vector>

namespace kelvandor::cli {

// A pack's or a replace's refusal as the command line says it.
[[nodiscard]] std::string RefusalLine(const TRefusal& refusal);
[[nodiscard]] std::vector<std::string> RefusalLines(const std::vector<TRefusal>& refusals);
// An import's refusal, one line a problem.
[[nodiscard]] std::string ImportRefusalText(const EImportRefused& refusal);
// An export's refusal to replace files that differ.
[[nodiscard]] std::string ExportRefusalText(const EExportWouldReplace& refusal);

} // namespace kelvandor::cli
