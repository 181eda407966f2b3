#pragma once
#include "app/formMain.h"

class TDM1;

// The program's objects over one data module, built and wired here rather than in the
// window: the main window frmMain, the send/receive run with its certificate dispatcher,
// the poll tick's scheduler and the UDP command channel. When they are in place the window's
// start-up runs (its errors are reported, and the window comes up all the same). main()
// makes one over the program's data module; the window tests make their own.
class Program
{
public:
    explicit Program(TDM1 &dm, const TfrmMain::Options &options = {});

    TfrmMain frmMain;
};
