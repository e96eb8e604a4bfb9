#pragma once

#include "core/json.h"

#include <QByteArray>
#include <QString>

// The household's shared network settings, kept as JSON in one file beside services.yaml:
// {"configured": true, "homeUrl", "localHomeUrl", "automaticNetwork", "serviceMappings"}. Their
// revision is the SHA-256 of the file's bytes (of no bytes before the first apply), so it changes
// with every stored change and with nothing else.
class EndpointStore
{
public:
    explicit EndpointStore(QString path);

    // {"revision", "configured", "homeUrl", "localHomeUrl", "automaticNetwork", "serviceMappings"},
    // the defaults until the first apply. Throws AgentError (500) when the file cannot be read.
    [[nodiscard]] OrderedJson read() const;
    // Checks a preview or apply body: the revision last read (409 otherwise), for an apply the
    // confirmation (400), and the settings themselves (400). Returns what would be stored, in the
    // form read() answers.
    [[nodiscard]] OrderedJson check(const OrderedJson &body, bool apply) const;
    // check(body, true), then stores the settings durably; returns them as read() will.
    OrderedJson apply(const OrderedJson &body);

private:
    [[nodiscard]] QByteArray _bytes() const;

    QString _path;
};
