#pragma once
// The errors that end a run or a row's pass once their red line is written.
#include "platform/Errors.h"

// The run ends because the database refuses work (an accepted call's outcome among what it
// refused); its red line is written.
class RunEndedError : public DatabaseError
{
public:
    explicit RunEndedError(const QString &message) : DatabaseError(message) {}
};

// The row's pass ends with its red line written: its call is not made (the row is held by a
// claim or a kept outcome), or its row was deleted while the call was on the wire. The run
// goes on with the next row.
class RowPassEnded : public DovrekError
{
public:
    explicit RowPassEnded(const QString &message) : DovrekError(QStringLiteral("ERowPassEnded"), message) {}
};
