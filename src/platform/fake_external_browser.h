#pragma once

#include "platform/external_browser.h"

#include <QList>

// An ExternalBrowser for tests: records every address and answers as told.
class FakeExternalBrowser final : public ExternalBrowser
{
public:
    bool open(const QUrl &url) override
    {
        _opened.append(url);
        return _succeeds;
    }

    void setSucceeds(bool succeeds) { _succeeds = succeeds; }
    [[nodiscard]] const QList<QUrl> &opened() const { return _opened; }

private:
    QList<QUrl> _opened;
    bool _succeeds = true;
};
