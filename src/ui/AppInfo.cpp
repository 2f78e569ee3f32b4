/*
 * Supplies the windows' title, version and fonts, and switches Qt's own texts to Japanese.
 * LoadQtTranslations needs the application object to exist, as that object owns the translator and
 * has it installed.
 */
#include "AppInfo.h"

#include "formats/ProgramVersion.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QStringList>
#include <QTranslator>

namespace kelvandor::ui {

QString ApplicationTitle()
{
    return QStringLiteral("Kelvandor");
}

QString VersionText()
{
    return QString::fromStdString(kelvandor::VersionText());
}

QFont UiFont(TUiFont kind)
{
    QFont font;
    QStringList families;
    if (kind == TUiFont::PGothic)
        families << QStringLiteral("ＭＳ Ｐゴシック") << QStringLiteral("MS PGothic");
    else
        families << QStringLiteral("MS UI Gothic");
    // Fallbacks with Japanese and Hangul glyphs, as Debian ships them.
    families << QStringLiteral("Noto Sans CJK JP") << QStringLiteral("Noto Sans CJK KR")
             << QStringLiteral("IPAPGothic") << QStringLiteral("NanumGothic") << QStringLiteral("sans-serif");
    // Qt tries the families in this order and takes a character the first one lacks, such as
    // Hangul, from a later one.
    font.setFamilies(families);
    font.setPixelSize(12);
    return font;
}

bool LoadQtTranslations()
{
    const QLocale japanese(QLocale::Japanese, QLocale::Japan);
    // Set before the load, so dates and sizes are Japanese even when no catalogue is found.
    QLocale::setDefault(japanese);
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(japanese, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        // Never installed, it would otherwise stay in memory until the application object goes.
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

} // namespace kelvandor::ui
