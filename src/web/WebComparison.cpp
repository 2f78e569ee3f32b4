// The comparison's entry points for the page, through embind: the old
// version of the open archive, read beside it, compared with it.

#include "AnswerOrError.h"
#include "WebArchive.h"

#include "formats/Comparison.h"

#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <memory>

namespace kelvandor::web {

class WebComparison {
public:
    emscripten::val Run(const WebArchive& Old, const WebArchive& New)
    {
        return AnswerOrError([&] {
            FOldInput = ArchiveInput(Old.Dat());
            FNewInput = ArchiveInput(New.Dat());
            FComparison = std::make_unique<TComparison>(CompareInputs(FOldInput, FNewInput));
            emscripten::val out = emscripten::val::object();
            out.set("summary", ComparisonSummary(*FComparison));
            return out;
        });
    }

private:
    TComparisonInput FOldInput, FNewInput;
    std::unique_ptr<TComparison> FComparison;
};

EMSCRIPTEN_BINDINGS(kelvandor_comparison)
{
    emscripten::class_<WebComparison>("Comparison")
        .constructor<>()
        .function("run", &WebComparison::Run);
}

} // namespace kelvandor::web
