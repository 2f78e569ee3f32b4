// A member of a DAT archive saved into a file the user named: the desktop's
// half of TAsDatItem, left out of the browser's build with the file writer.

#include "FileWriter.h"
#include "asdat.h"

namespace kelvandor {

void TAsDatItem::SaveToFile(const std::filesystem::path& AFileName) const
{
    SaveToSink(TFileSink(AFileName));
}

} // namespace kelvandor
