// The update check: asks the update feed for the newest version.
#pragma once

#include <QString>

// How long the check waits for a connection and, after that, for each piece
// of data.
constexpr int NEW_VERSION_TIMEOUT_MS = 6000;

struct NewVersion {
    bool found = false;  // the feed names a version newer than the local one
    QString version;
    QString url;
};

// Fetches the feed at `feed_url` (HTTP GET, redirects followed, TLS
// verified, a wait of `timeout_ms` at most for the connection and for each
// piece of data), looks up the entry of `product_id` and compares its
// "version" with `local_version`. Runs its own event loop, so it may run on
// any thread. An absent or empty entry is not a failure; every failure is
// logged as "Error with getting newest version: " and the failure's text.
NewVersion fetch_new_version(const QString &feed_url, const QString &product_id, const QString &local_version,
                             int timeout_ms = NEW_VERSION_TIMEOUT_MS);

// Text of the new-version label: "New version: " and a link to `url` whose
// text is "v" and `version`. Both are escaped for HTML; only an http or https
// address becomes a link, any other shows as plain text.
QString new_version_text(const QString &version, const QString &url);
