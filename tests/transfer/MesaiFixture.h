#pragma once
// The overtime and global-account passes through the run, against one loopback fake that
// stands for both the overtime service and the customs query service.
#include "RunFixture.h"

#include "platform/AnsiCodec.h"
#include "platform/soap/SoapObject.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDomDocument>
#include <QFile>

struct MesaiFixture : RunFixture
{
    MesaiFixture()
    {
        addresses.FazlaMesaiWSAdres = server.url(QStringLiteral("/mesai"));
    }

    // An answer of the overtime service: <op>Response/Root/content.
    void mesaiAnswer(const QString &wrapper, const QString &rootContent)
    {
        server.enqueue(FakeReply::envelope(FakeAnswers::rootAnswer(wrapper, rootContent, QString::fromLatin1(FakeAnswers::AspNetNs),
                                                                   QString::fromLatin1(FakeAnswers::AspNetNs))));
    }
    void result(const QList<FakeAnswers::Item> &items) { answer(QStringLiteral("IslemSonucGetir"), items); }

    void runWithLog(bool log)
    {
        host->runChoices.fazlaMesaiLog = log;
        execute();
    }

    QString file(const QString &name) const { return QDir(app.path()).filePath(name); }
    QByteArray fileBytes(const QString &name) const
    {
        QFile f(file(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

// The payload of a recorded request: wrapper, payload element, and "name=value" of each
// payload child in order (a child outside the payload's namespace shows as "!name").
struct SentPayload
{
    QString wrapper, wrapperNs, payload, payloadNs;
    QStringList children;
    QByteArray soapAction;
};

inline SentPayload sentPayload(const RecordedRequest &r)
{
    SentPayload p;
    p.soapAction = r.header("SOAPAction");
    QDomDocument doc;
    if (!doc.setContent(r.body, true))
        return p;
    QDomElement body = doc.documentElement().firstChildElement();
    while (!body.isNull() && body.localName() != QLatin1String("Body"))
        body = body.nextSiblingElement();
    const QDomElement w = body.firstChildElement();
    p.wrapper = w.localName();
    p.wrapperNs = w.namespaceURI();
    const QDomElement pl = w.firstChildElement();
    p.payload = pl.localName();
    p.payloadNs = pl.namespaceURI();
    for (QDomElement c = pl.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
        p.children.append((c.namespaceURI() == p.payloadNs ? QString() : QStringLiteral("!")) + c.localName()
                          + QLatin1Char('=') + c.text());
    return p;
}

inline QString md5Hex(const QByteArray &latin1)
{
    return QString::fromLatin1(QCryptographicHash::hash(latin1, QCryptographicHash::Md5).toHex());
}
