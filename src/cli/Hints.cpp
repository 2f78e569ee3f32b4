/*
 * Builds the wording from the kind of refusal the core reports, never from its text, so the core
 * can reword a message without losing the hint. Nothing is printed here: the callers list the
 * lines or throw them.
 */
#include "Hints.h"

#include "archive/Translation.h"

namespace kelvandor::cli {

std::string RefusalLine(const TRefusal& refusal)
{
    switch (refusal.Kind) {
    case TRefusalKind::OutputInFolder:
        return TrFormat("{}: the file -o names is inside the folder", refusal.Subject);
    case TRefusalKind::NamedTwice:
        return TrFormat("{}: named more than once in --set, --add and --remove", refusal.Subject);
    case TRefusalKind::NoSuchMember:
        return TrFormat("{} (--add NAME=FILE adds a member)", refusal.Text);
    case TRefusalKind::AlreadyAMember:
        return TrFormat("{} (--set NAME=FILE replaces it)", refusal.Text);
    // No option helps with these, so the core's text is returned unchanged below.
    case TRefusalKind::Other:
        break;
    }
    return refusal.Text;
}

std::vector<std::string> RefusalLines(const std::vector<TRefusal>& refusals)
{
    std::vector<std::string> lines;
    lines.reserve(refusals.size());
    for (const TRefusal& refusal : refusals)
        lines.push_back(RefusalLine(refusal));
    return lines;
}

std::string ImportRefusalText(const EImportRefused& refusal)
{
    std::string text;
    for (const TImportProblem& problem : refusal.Problems()) {
        // Puts a line break between problems but none at either end.
        if (!text.empty())
            text += '\n';
        text += problem.Kind == TImportProblemKind::ColourNotInPalette
                    ? TrFormat("{} (--nearest maps such colours to the nearest one)", problem.Text)
                    : problem.Text;
    }
    return text;
}

std::string ExportRefusalText(const EExportWouldReplace& refusal)
{
    // The number of names only picks "it" or "them"; what() fills the braces.
    return TrPluralFormat("{} (--overwrite replaces it)", "{} (--overwrite replaces them)", refusal.Names().size(),
                          refusal.what());
}

} // namespace kelvandor::cli
