/*
 * Holds the locale's codeset, read once from nl_langinfo(CODESET), and falls back to the program's
 * code page until it is read; file names display through it.
 */
#include "platform/LocaleCodePage.h"

#include <langinfo.h>
#include <optional>

namespace {

std::optional<TCodePage>& LocaleCodePageSlot()
{
    // Stays empty until InitLocaleCodePage runs.
    static std::optional<TCodePage> slot;
    return slot;
}

} // namespace

void InitLocaleCodePage()
{
    LocaleCodePageSlot() = TCodePage::FromCodeset(nl_langinfo(CODESET));
}

const TCodePage& LocaleCodePage()
{
    const auto& slot = LocaleCodePageSlot();
    return slot ? *slot : SystemCodePage();
}

std::string ShowFileName(std::string_view name)
{
    return LocaleCodePage().ToDisplay(name);
}
