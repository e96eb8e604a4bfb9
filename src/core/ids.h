#pragma once

#include <QString>

#include "core/clock.h"

// Identifiers of tabs and credentials: the creation time in microseconds since the epoch,
// written in decimal. Two ids made within the same microsecond would collide, so an id is
// never smaller than or equal to the previous one handed out by this process.
QString newId(const Clock &clock = Clock::system());
