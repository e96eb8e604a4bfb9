/*
 * Turns a tab into its stored JSON object and back. A tab read back keeps the struct's own
 * defaults for loading, history and error, so it begins as loading with no history.
 */
#include "browser/browser_tab.h"

#include "core/errors.h"
#include "core/ids.h"

using namespace Qt::StringLiterals;

OrderedJson BrowserTab::toJson() const
{
    return OrderedJson {
        { "id", json::toStd(id) },
        { "title", json::toStd(title) },
        { "url", json::toStd(url) },
        { "isHome", isHome },
    };
}

BrowserTab BrowserTab::fromJson(const OrderedJson &json, const Clock &clock)
{
    const QString unreadable = u"Onglet enregistré invalide."_s;
    if (!json.is_object())
        throw FormatException(unreadable);
    BrowserTab tab;
    try {
        const auto id = json::optionalString(json, "id");
        // A new id is drawn only when none is stored; value_or would draw one for every tab.
        tab.id = id ? *id : newId(clock);
        tab.title = json::optionalString(json, "title").value_or(u"Tab"_s);
        tab.url = json::optionalString(json, "url").value_or(QString());
        const auto home = json.find("isHome");
        if (home != json.end() && !home->is_null())
            tab.isHome = home->get<bool>();
    } catch (const OrderedJson::exception &) {
        // A number under "isHome", for one, makes get<bool>() throw the JSON library's type error;
        // callers see the same FormatException as for a non-object.
        throw FormatException(unreadable);
    }
    return tab;
}
