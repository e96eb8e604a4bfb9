/*
 * Records the addresses given to open() and openLink() in two separate lists and answers both from
 * one shared flag. Nothing is started and no scheme is checked: a web address passed to openLink()
 * is recorded like any other.
 */
#pragma once

#include "platform/external_browser.h"

#include <QHash>
#include <QList>

// An ExternalBrowser for tests: records every address and answers as told.
class FakeExternalBrowser final : public ExternalBrowser
{
public:
    bool open(const QUrl &url) override
    {
        // Recorded before the answer, so a refused address is listed too.
        _opened.append(url);
        return _succeeds;
    }
    [[nodiscard]] std::optional<QString> programFor(const QString &scheme) const override
    {
        // The match is exact: a program set for "mailto" is not found under "MAILTO", whereas
        // DesktopExternalBrowser lowers the scheme first.
        const auto program = _programs.constFind(scheme);
        return program == _programs.constEnd() ? std::nullopt : std::optional(*program);
    }
    bool openLink(const QUrl &url) override
    {
        _openedLinks.append(url);
        return _succeeds;
    }

    void setSucceeds(bool succeeds) { _succeeds = succeeds; }
    // The desktop opens links of `scheme` with `program`.
    void setProgram(const QString &scheme, const QString &program) { _programs.insert(scheme, program); }
    [[nodiscard]] const QList<QUrl> &opened() const { return _opened; }
    [[nodiscard]] const QList<QUrl> &openedLinks() const { return _openedLinks; }

private:
    QList<QUrl> _opened;
    QList<QUrl> _openedLinks;
    QHash<QString, QString> _programs;
    bool _succeeds = true;
};
