/*
 * Builds SOAP 1.1 requests, posts them and turns the answers into objects. SoapProxy::call wraps
 * the body that a callback writes in an envelope through buildEnvelope, adds the SOAP headers,
 * sends it with http::post, and hands the answer to parseAnswer. parseAnswer checks for a SOAP
 * fault first, then the HTTP status, then the envelope shape, and gives a SoapAnswer that owns the
 * parsed tree. invoke then reads the operation's response element into a SoapObject. The non-const
 * request overload first copies raw XML answer elements back into the request, because the rvalue
 * readResponse later moves raw nodes out of the tree.
 */
#include "platform/soap/SoapClient.h"

#include <QXmlStreamWriter>

#include <utility>

namespace soap {

// Linear scan: with duplicate names the first operation wins, and the pointer stays valid only
// while `operations` is unchanged.
const OperationDesc *PortTypeDesc::operation(const QString &name) const
{
    for (const OperationDesc &op : operations)
        if (op.name == name)
            return &op;
    return nullptr;
}

// Example: with soapAction "urn:x/" and operation "Send", appending gives "urn:x/Send"; otherwise
// every operation shares "urn:x/".
QString PortTypeDesc::actionFor(const QString &operation) const
{
    return actionAppendsOperation ? soapAction + operation : soapAction;
}

// ---- answer ------------------------------------------------------------------------------

SoapAnswer::SoapAnswer(std::unique_ptr<XmlNode> document) : m_doc(std::move(document))
{
    // Body is looked up by local name under the root; when there is no root element, m_body is not
    // set here.
    if (XmlNode *env = m_doc->documentElement())
        m_body = env->firstChildElement(QStringLiteral("Body"));
}

const XmlNode *SoapAnswer::responseElement() const
{
    if (!m_body)
        return nullptr;
    // Text and other non-element children of Body are skipped, so leading whitespace does not hide
    // the response element.
    for (int i = 0; i < m_body->childCount(); ++i)
        if (m_body->child(i)->isElement())
            return m_body->child(i);
    return nullptr;
}

XmlNode *SoapAnswer::responseElement()
{
    // Delegates to the const lookup so that both overloads always pick the same node.
    return const_cast<XmlNode *>(std::as_const(*this).responseElement());
}

// Search order is the response element itself, then its child of that name, then a direct child of
// Body of that name.
const XmlNode *SoapAnswer::find(const QString &localName) const
{
    const XmlNode *resp = responseElement();
    if (!resp)
        return nullptr;
    if (resp->localName() == localName)
        return resp;
    if (const XmlNode *el = resp->firstChildElement(localName))
        return el;
    return m_body->firstChildElement(localName);
}

// ---- envelope ----------------------------------------------------------------------------

QByteArray buildEnvelope(const std::function<void(XmlOut &)> &writeBody)
{
    // The writer lives in its own block so it is finished with `bytes` before they are returned.
    QByteArray bytes;
    {
        QXmlStreamWriter w(&bytes);
        // No indentation is added, so there is no whitespace between the elements that writeBody
        // writes.
        w.setAutoFormatting(false);
        w.writeStartDocument(QStringLiteral("1.0"));
        XmlOut out(w);
        const QString env = QString::fromLatin1(Soap11EnvelopeNamespace);
        out.bindPrefix(env, QStringLiteral("soap"));
        out.startElement(env, QStringLiteral("Envelope"));
        out.startElement(env, QStringLiteral("Body"));
        // The two endElement calls that follow close Body and Envelope, so writeBody must close
        // every element it opens.
        writeBody(out);
        out.endElement();
        out.endElement();
    }
    return bytes;
}

SoapAnswer parseAnswer(http::Response &&response, const QString &displayUrl)
{
    const bool ok = response.status >= 200 && response.status < 300;
    // A view: trimming the body itself would copy all of it.
    const bool blank = QByteArrayView(response.body).trimmed().isEmpty();
    QString parseError;
    std::unique_ptr<XmlNode> doc;
    // A blank body is never parsed, so `doc` stays null and the blank case is reported separately
    // below.
    if (!blank)
        doc = XmlNode::parseDocument(response.body, &parseError);
    // From here on the tree holds what is read of the answer.
    response.body = QByteArray();

    // SOAP 1.2 envelopes are accepted too, although requests are always sent as SOAP 1.1.
    const XmlNode *env = doc ? doc->documentElement() : nullptr;
    const bool isEnvelope = env && env->localName() == QLatin1String("Envelope")
        && (env->namespaceUri() == QLatin1String(Soap11EnvelopeNamespace)
            || env->namespaceUri() == QLatin1String(Soap12EnvelopeNamespace));
    const XmlNode *body = isEnvelope ? env->firstChildElement(QStringLiteral("Body")) : nullptr;

    // Faults are checked before the status, so a fault that arrives with HTTP 500 raises SoapFault
    // rather than HttpStatusError.
    if (body) {
        if (const XmlNode *fault = body->firstChildElement(QStringLiteral("Fault"))) {
            // These read the SOAP 1.1 fields; the SOAP 1.2 Code/Value and Reason/Text override
            // them when present.
            QString code = fault->childText(QStringLiteral("faultcode")).trimmed();
            QString text = fault->childText(QStringLiteral("faultstring")).trimmed();
            QString detail;
            if (const XmlNode *d = fault->firstChildElement(QStringLiteral("detail")))
                detail = d->textContent().trimmed();
            if (const XmlNode *c12 = fault->firstChildElement(QStringLiteral("Code")))
                code = c12->childText(QStringLiteral("Value")).trimmed();
            if (const XmlNode *r12 = fault->firstChildElement(QStringLiteral("Reason")))
                text = r12->childText(QStringLiteral("Text")).trimmed();
            // When there is no text, the fault code is used; when the code is empty too, a fixed
            // message is used.
            if (text.isEmpty())
                text = code.isEmpty() ? QStringLiteral("Servis bir SOAP hatası döndürdü.") : code;
            throw SoapFault(text, code, detail);
        }
    }
    if (!ok) {
        QString reason = QString::fromLatin1(response.reason).trimmed();
        throw HttpStatusError(response.status, QStringLiteral("Servis HTTP %1%2 ile cevap verdi (%3)")
                                                   .arg(response.status)
                                                   .arg(reason.isEmpty() ? QString() : QLatin1Char(' ') + reason, displayUrl));
    }
    // These errors are reached only with a 2xx status, in this order: blank answer, unparsable
    // XML, then not an envelope or no Body.
    if (blank)
        throw InvalidAnswerError(QStringLiteral("Servisin cevabı boş (%1).").arg(displayUrl));
    if (!doc)
        throw InvalidAnswerError(QStringLiteral("Servisin cevabı XML olarak okunamadı (%1): %2").arg(displayUrl, parseError));
    if (!body)
        throw InvalidAnswerError(QStringLiteral("Servisin cevabı bir SOAP zarfı değil (%1).").arg(displayUrl));
    return SoapAnswer(std::move(doc));
}

bool answeredWith2xx(const std::exception &e)
{
    // In parseAnswer, InvalidAnswerError is thrown only after a 2xx status. SoapFault and
    // HttpStatusError give false here.
    if (dynamic_cast<const InvalidAnswerError *>(&e))
        return true;
    if (const auto *call = dynamic_cast<const http::CallError *>(&e))
        return call->responseStatus() >= 200 && call->responseStatus() < 300;
    return false;
}

// ---- proxy -------------------------------------------------------------------------------

SoapProxy::SoapProxy(const PortTypeDesc &portType, const QString &url, const http::HttpOptions &options)
    : m_portType(&portType), m_url(url), m_options(options)
{
}

SoapAnswer SoapProxy::call(const QString &operation, const std::function<void(XmlOut &)> &writeBody) const
{
    const QByteArray envelope = buildEnvelope(writeBody);
    const QByteArray action = m_portType->actionFor(operation).toUtf8();
    // The action is quoted; for example, urn:x/Send is sent as "urn:x/Send".
    const QList<http::Header> headers{
        {"Content-Type", "text/xml; charset=utf-8"},
        {"SOAPAction", '"' + action + '"'},
        {"User-Agent", "Dovrek SOAP/1.1"},
    };
    // displayUrl is used only for error texts; the post itself gets the full m_url.
    return parseAnswer(http::post(m_url, envelope, headers, m_options), http::displayUrl(m_url));
}

SoapAnswer SoapProxy::call(const QString &operation, const SoapObject &request) const
{
    return call(operation, [&](XmlOut &out) {
        const ClassDesc &cls = request.classDesc();
        // With document/literal style or a literal class, the element is named after the type in
        // the class's namespace. Otherwise it is an RPC wrapper named after the operation, in the
        // port type's namespace.
        if (m_portType->style == InvokeStyle::DocumentLiteral || cls.literal)
            writeObject(out, cls.ns, cls.typeName(), request);
        else
            writeObject(out, m_portType->ns, operation, request);
    });
}

std::unique_ptr<SoapObject> SoapProxy::invoke(const QString &operation, SoapObject &request) const
{
    SoapAnswer answer = call(operation, request);

    // Raw request parameters take back an answer element of their name: copies, read before
    // the response takes its raw nodes out of the answer.
    const auto &props = request.classDesc().properties();
    // These copies must be taken before the readResponse call below, because that call moves the
    // raw nodes out of `answer`.
    for (const PropertyDesc &p : props)
        if (p.kind == Kind::RawXml)
            if (const XmlNode *el = std::as_const(answer).find(p.elementName()))
                request.raw(p.name).readFromElement(*el);

    return readResponse(operation, std::move(answer));
}

std::unique_ptr<SoapObject> SoapProxy::invoke(const QString &operation, const SoapObject &request) const
{
    // call returns a temporary, so the rvalue readResponse is chosen and raw nodes are moved into
    // the result.
    return readResponse(operation, call(operation, request));
}

namespace {

// The element that holds the response's properties: the response wrapper, or the body itself
// for a service that puts the answer element straight into the body. Null: nothing to read.
template <class Answer>
auto responseHolder(const OperationDesc *op, Answer &answer) -> decltype(answer.body())
{
    // Templated on the answer's constness so that both readResponse overloads share this choice.
    auto *resp = answer.responseElement();
    if (!op || !op->response || !resp)
        return nullptr;
    // Example: if Body holds <result/> directly and `result` is a property of the response class,
    // Body itself is the holder rather than a wrapper such as <SendResponse>.
    const bool direct = op->response->indexOf(resp->localName()) >= 0
        && resp->localName() != op->response->typeName();
    return direct ? answer.body() : resp;
}

} // namespace

std::unique_ptr<SoapObject> SoapProxy::readResponse(const QString &operation, const SoapAnswer &answer) const
{
    const OperationDesc *op = m_portType->operation(operation);
    const XmlNode *holder = responseHolder(op, answer);
    // An unknown operation, an operation without a response class, or an empty Body gives null,
    // not an error.
    if (!holder)
        return nullptr;
    // A non-null holder implies that both `op` and op->response are non-null.
    auto result = std::make_unique<SoapObject>(*op->response);
    readObject(*holder, *result);
    return result;
}

std::unique_ptr<SoapObject> SoapProxy::readResponse(const QString &operation, SoapAnswer &&answer) const
{
    const OperationDesc *op = m_portType->operation(operation);
    XmlNode *holder = responseHolder(op, answer);
    if (!holder)
        return nullptr;
    auto result = std::make_unique<SoapObject>(*op->response);
    // Takes raw nodes out of the tree rather than copying them, which is why `answer` is taken as
    // an rvalue.
    readObjectTakingRaw(*holder, *result);
    return result;
}

} // namespace soap
