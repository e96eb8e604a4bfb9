#pragma once

#include "core/clock.h"
#include "core/json.h"

#include <QString>

#include <optional>

// One tab of the home shell. Only `id`, `title`, `url` and `isHome` outlive the program; the
// other fields describe the page while it is shown and start afresh for every tab.
struct BrowserTab
{
    QString id;
    QString title;
    QString url;
    bool isHome = false;
    bool isLoading = true;
    bool canGoBack = false;
    bool canGoForward = false;
    // The last load or start error of the page (an internal message), none while all is well.
    std::optional<QString> errorMessage;

    bool operator==(const BrowserTab &) const = default;

    // {"id", "title", "url", "isHome"} in that order.
    [[nodiscard]] OrderedJson toJson() const;

    // Reads a stored tab object. A missing or null member takes its default: a fresh id from
    // `clock`, "Tab", "", false. A member of another JSON type, or a value that is not an
    // object, makes the tab unreadable: FormatException, and the caller leaves the tab out.
    static BrowserTab fromJson(const OrderedJson &json, const Clock &clock = Clock::system());
};
