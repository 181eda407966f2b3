#pragma once
// The runs the comparison drives through a build, each in a session of its own: every kind
// of queued work the program sends, the answers it meets (accepted, refused, a fault, a
// time-out), and a record the database refuses, kept and posted at the next start.
#include "Session.h"

#include <QList>
#include <QString>

#include <functional>

struct Scenario
{
    QString name;
    Session::Options options;
    std::function<void(Session &)> play;
};

const QList<Scenario> &scenarios();
