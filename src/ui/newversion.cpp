/*
 * Asks a feed for a product's newest version and builds the label text that announces it.
 * fetch_new_version waits while get_feed downloads the JSON, then checks the product's entry
 * before it compares versions. The helpers report trouble by throwing; fetch_new_version catches
 * and logs it, and its caller sees only a result with `found` false. new_version_text works apart
 * from the fetch, on any version and address.
 */
#include "newversion.h"

#include "common/common_main.h"
#include "common/log.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QUrl>

#include <memory>
#include <stdexcept>

namespace {

// Blocks in a local event loop until the reply has finished, and throws the network's error text
// when no usable answer came.
QByteArray get_feed(const QString &feed_url, int timeout_ms)
{
    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(feed_url)};
    // The timer restarts with every piece of data, so it bounds the
    // connection and each wait for data.
    request.setTransferTimeout(timeout_ms);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // Declared after the manager, the reply is destroyed before it; the other way round, the
    // manager would delete its child reply first and the pointer would delete it again.
    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Were the reply finished already, its signal would have been missed and the loop would never
    // quit.
    if (!reply->isFinished())
        loop.exec();
    // An answer with an error status still has a body to read: the status
    // code is not looked at, only whether an answer came.
    const QNetworkReply::NetworkError error = reply->error();
    // A status code alone is not enough, since a transfer that breaks off after the headers has
    // one too. The error must also lie in Qt's ranges for HTTP content or server errors: a 404
    // passes, a timeout throws.
    const bool answered = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() &&
                          ((error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError) ||
                           (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError));
    if (error != QNetworkReply::NoError && !answered)
        throw std::runtime_error(reply->errorString().toStdString());
    return reply->readAll();
}

// True for JSON values that count as empty: null, false, 0, "", {} and [].
bool is_empty(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined: return true;
    case QJsonValue::Bool: return !v.toBool();
    case QJsonValue::Double: return v.toDouble() == 0.0;
    case QJsonValue::String: return v.toString().isEmpty();
    case QJsonValue::Array: return v.toArray().isEmpty();
    case QJsonValue::Object: return v.toObject().isEmpty();
    }
    return true;
}

QString text_member(const QJsonObject &entry, const char *name)
{
    const auto it = entry.constFind(QLatin1String(name));
    if (it == entry.constEnd())
        throw std::runtime_error(std::string("the entry has no member \"") + name + "\"");
    if (!it.value().isString())
        throw std::runtime_error(std::string("the member \"") + name + "\" is not text");
    return it.value().toString();
}

}  // namespace

NewVersion fetch_new_version(const QString &feed_url, const QString &product_id, const QString &local_version,
                             int timeout_ms)
{
    NewVersion result;
    // `result` is filled only after all checks have passed, so a failure at any step returns it
    // with `found` false and empty texts.
    try {
        const QByteArray body = get_feed(feed_url, timeout_ms);
        // Bytes that are not UTF-8 are dropped, not replaced.
        auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = decoder(body);
        // The decoder puts U+FFFD in place of invalid bytes; removing it also drops any that the
        // feed itself contained.
        text.remove(QChar::ReplacementCharacter);
        QJsonParseError err{};
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &err);
        if (err.error != QJsonParseError::NoError)
            throw std::runtime_error(
                QStringLiteral("%1 at offset %2").arg(err.errorString()).arg(err.offset).toStdString());
        if (!doc.isObject())
            throw std::runtime_error("the feed is not a JSON object");
        const QJsonValue member = doc.object().value(product_id);
        // A missing key yields an Undefined value, which counts as empty, so a product without an
        // entry returns here and nothing is logged.
        if (is_empty(member))
            return result;
        if (!member.isObject())
            throw std::runtime_error("the entry is not a JSON object");
        const QJsonObject entry = member.toObject();
        const QString version = text_member(entry, "version");
        const QString url = text_member(entry, "url");
        // The member only has to be present; its value is not read.
        if (!entry.contains(QLatin1String("update")))
            throw std::runtime_error("the entry has no member \"update\"");
        if (compare_version(version, local_version)) {
            result.found = true;
            result.version = version;
            result.url = url;
        }
    } catch (const std::exception &e) {
        LOG_ERROR(QStringLiteral("Error with getting newest version: ") + QString::fromUtf8(e.what()));
    }
    return result;
}

QString new_version_text(const QString &version, const QString &url)
{
    const QString shown = QStringLiteral("v") + version.toHtmlEscaped();
    const QUrl address(url, QUrl::TolerantMode);
    const QString scheme = address.scheme().toLower();
    // The host test turns away addresses such as "http:book", which have the right scheme but lead
    // nowhere.
    if (address.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
        !address.host().isEmpty()) {
        // Both values go into one arg() call: with chained calls, a "%2F" inside the address would
        // be taken for the place of the second value.
        return QStringLiteral("New version: <a href=\"%1\">%2</a>").arg(url.toHtmlEscaped(), shown);
    }
    return QStringLiteral("New version: ") + shown;
}
