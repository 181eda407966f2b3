#pragma once
#include "transfer/RunState.h"
#include "transfer/ServiceAddresses.h"
#include "data/DataModule1.h"

#include <QString>

// The operator's choices as the main window shows them when a run starts (RunChoices, which
// the window fills from its widgets) together with its service address fields; the run and
// its phases read nothing else of the window.
struct RunOptions
{
    // RadioGroup1.ItemIndex: 0 Tarvo send & receive, 1 manual all, 2 send only,
    // 3 GUID only, 4 reply only.
    int runMode = 0;

    bool gumrukServisDebug = false; // CheckBoxGumrukServisDebug
    bool fazlaMesaiLog = false;     // CheckBoxFazlaMesaiLOG
    bool ciftTirnak = true;         // CheckBoxCiftTirnak (MEDOS)

    // The settings tab's proxy values (CheckBox1, EditProxyIP, EditProxyPort); the run copies
    // them into the data module at its start.
    TDM1::ProxySettings proxy;

    // The main window's service address fields; empty means the service's built-in address.
    QString KontrolHizmetiWSAdres;
    QString TescilHizmetiWSAdres;
    QString BeyannameSorgulamaWSAdres;
    QString HatBildirWSAdres;
    QString GumrukIdareleriNotlariWSAdres;
    QString IGHBWSAdres;
    QString FazlaMesaiWSAdres;

    static RunOptions from(const RunChoices &choices, const ServiceAddresses &addresses)
    {
        RunOptions o;
        o.runMode = choices.runMode;
        o.gumrukServisDebug = choices.gumrukServisDebug;
        o.fazlaMesaiLog = choices.fazlaMesaiLog;
        o.ciftTirnak = choices.ciftTirnak;
        o.proxy = choices.proxy;
        o.KontrolHizmetiWSAdres = addresses.KontrolHizmetiWSAdres;
        o.TescilHizmetiWSAdres = addresses.TescilHizmetiWSAdres;
        o.BeyannameSorgulamaWSAdres = addresses.BeyannameSorgulamaWSAdres;
        o.HatBildirWSAdres = addresses.HatBildirWSAdres;
        o.GumrukIdareleriNotlariWSAdres = addresses.GumrukIdareleriNotlariWSAdres;
        o.IGHBWSAdres = addresses.IGHBWSAdres;
        o.FazlaMesaiWSAdres = addresses.FazlaMesaiWSAdres;
        return o;
    }
};
