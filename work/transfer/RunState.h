#pragma once
#include "data/DataModule1.h"

#include <QString>

// The busy guard of the send/receive run; plain fields of the main window in effect.
// They guard against a run whose clean-up did not finish, not against parallel runs.
struct RunState
{
    bool UygulamaIslemde = false;   // a run is in progress
    int UygulamaIslemdeCount = 0;   // entries into the run since its last real start
    // The run has ended, but the database refused its end (APPINUSE and DOVREKPROC back to
    // 0, the busy flag cleared): written at the next tick or run entry that can write.
    bool cleanUpOwed = false;
};

// The operator's choices as the window shows them when a run starts.
struct RunChoices
{
    int runMode = 0;                   // RadioGroup1.ItemIndex, 0..4
    bool ciftTirnak = true;            // CheckBoxCiftTirnak
    bool fazlaMesaiLog = false;        // CheckBoxFazlaMesaiLOG
    bool gumrukServisDebug = false;    // CheckBoxGumrukServisDebug
    TDM1::ProxySettings proxy;         // CheckBox1, EditProxyIP, EditProxyPort
};

// What the poll tick and the run entry need of the main window; TfrmMain implements it,
// tests use a small fake.
class SchedulerHost
{
public:
    virtual ~SchedulerHost() = default;
    virtual void refreshCounters() = 0;        // BitBtn3Click: reconnects, then counts
    virtual void refreshMedosCounter() = 0;    // BitBtn6Click
    virtual RunChoices choices() const = 0;    // snapshot of the operator's choices
    virtual void setProgressMax(int max) = 0;  // ProgressBar1
    virtual void setProgress(int pos) = 0;
    virtual void setRunLamp(bool running) = 0; // Panel6 clLime / clBtnFace, repainted
    virtual QString replyCheckPeriodText() const = 0; // EditCevapKontrolSure
    virtual void runEntry() = 0;               // BitBtn2Click without its error report
};
