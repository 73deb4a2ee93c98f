// quorvane-backend: the accounts and data server the page's backend client talks to, over a
// PostgreSQL database reached by its Unix socket. Prints its address and public key once ready.
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <pqxx/connection>
#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "access_change_listener.h"
#include "api_server.h"
#include "account_functions.h"
#include "auth_service.h"
#include "connection_pool.h"
#include "identity_provider.h"
#include "edge_functions.h"
#include "migrator.h"
#include "object_store.h"
#include "project_access.h"
#include "realtime_service.h"
#include "relay_page.h"
#include "rest_service.h"
#include "schema_catalog.h"
#include "secret_store.h"
#include "storage_functions.h"
#include "token_signer.h"

namespace {

using namespace quorvane::backend;

struct Options {
    // The address main prints is built from server.port() after listening, not from this field.
    std::uint16_t port = 0;
    std::string database;
    std::string dataDir;
    std::string migrations = QUORVANE_BACKEND_MIGRATIONS;
    std::string support = QUORVANE_BACKEND_SUPPORT;  // the folder holding the sign-in relay page
    std::int64_t tokenSeconds = 3600;
    // Serves three purposes in main: the argument that sizes the connection pool, the concurrency
    // hint of the io_context, and the number of threads that run it, the main thread included.
    unsigned threads = 4;
    // Where the identity provider may send a browser back to (comma-separated): the sign-in relay
    // page and the origins the page itself is served from. None by default: a deployment names its own.
    // An entry that is a path ("/support/...") names that path on this server, whose port is known
    // only once it listens.
    std::vector<std::string> redirectUrls;
};

// Splits at commas and drops empty items. For "a,,b", start 0 gives "a", start 2 meets the next
// comma at once and adds nothing, and start 3 gives "b". std::min turns the npos of the last
// search into the text's length, so the final item is taken as well. Spaces around an item are
// kept.
std::vector<std::string> commaSeparated(const std::string& text) {
    std::vector<std::string> items;
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find(',', start), text.size());
        if (end > start) items.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return items;
}

// Reads the arguments as pairs of name and value; when a name is repeated, the last value wins. An
// unknown name or a number that does not parse gives false, and main then prints the usage.
// options may be partly filled by then, so it must not be used after false.
bool parseOptions(int argc, char** argv, Options& options) {
    std::map<std::string, std::string> values;
    for (int i = 1; i + 1 < argc; i += 2) values[argv[i]] = argv[i + 1];
    // The program name plus whole pairs makes argc odd: "--port 8080" gives 3, while a lone
    // "--port" gives 2 and is refused.
    if (argc % 2 == 0) return false;
    try {
        for (const auto& [key, value] : values) {
            if (key == "--port") options.port = static_cast<std::uint16_t>(std::stoul(value));
            else if (key == "--database") options.database = value;
            else if (key == "--data-dir") options.dataDir = value;
            else if (key == "--migrations") options.migrations = value;
            else if (key == "--support") options.support = value;
            else if (key == "--token-lifetime") options.tokenSeconds = std::stoll(value);
            else if (key == "--threads") options.threads = static_cast<unsigned>(std::stoul(value));
            else if (key == "--redirect-urls") options.redirectUrls = commaSeparated(value);
            else return false;
        }
    } catch (const std::exception&) {
        return false;
    }
    // The database and the data folder have no defaults, so they must be given.
    return !options.database.empty() && !options.dataDir.empty() && options.tokenSeconds > 0 && options.threads > 0;
}

// Handed over as a function, so that the services read the current time at each use instead of a
// value fixed at start.
std::int64_t nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The public key the page is built with: fixed claims, so it stays the same while the secret does.
std::string anonKey(const TokenSigner& signer) {
    return signer.sign({{"iss", "quorvane"}, {"role", "anon"}, {"iat", 1767225600}, {"exp", 4102444800}});
}

// Returns the exit status, so that main can report and leave in one statement.
int fail(const std::string& text) {
    std::cerr << "quorvane-backend: " << text << "\n";
    return 1;
}

}  // namespace

// Starts up in an order where each step rests on those before it: options, libsodium, the relay
// page, secrets, migrations, the schema catalog, then the server and its services. A failure on
// the way ends the process with status 1 and a line on standard error.
int main(int argc, char** argv) {
    Options options;
    if (!parseOptions(argc, argv, options))
        return fail("usage: quorvane-backend --database <connection> --data-dir <folder> [--port N] "
                    "[--migrations <folder>] [--support <folder>] [--token-lifetime seconds] [--threads N] "
                    "[--redirect-urls url,url]");
    // libsodium has to be initialised before its other functions are used. A result of 1 means it
    // already was, so only a negative one is a failure.
    if (sodium_init() < 0) return fail("libsodium did not start");

    auto relayPage = RelayPage::load(options.support + "/" + std::string(kRelayPageFile));
    if (!relayPage.ok()) return fail(relayPage.error().message);

    auto secrets = SecretStore(options.dataDir + "/backend-secrets.json").loadOrCreate();
    if (!secrets.ok()) return fail(secrets.error().message);
    const TokenSigner signer(secrets.value().tokenKey);

    // Declared outside the try block because the rest service needs it long after the setup
    // connection is closed. It is loaded after the migrations so that it describes the schema they
    // leave behind.
    SchemaCatalog catalog;
    try {
        pqxx::connection setup(options.database);
        // Migrator takes the folders in this order, so the platform files run before the app
        // files.
        auto applied = Migrator({options.migrations + "/platform", options.migrations + "/app"}).apply(setup);
        if (!applied.ok()) return fail(applied.error().message);
        for (const std::string& name : applied.value()) std::cerr << "applied migration " << name << "\n";
        catalog = SchemaCatalog::load(setup);
    } catch (const std::exception& error) {
        return fail(std::string("database: ") + error.what());
    }

    try {
        // Declaration order matters from here on: later objects refer to earlier ones, and
        // destruction runs in reverse. accessChanges, for one, calls into realtime and so has to
        // be declared after it.
        ConnectionPool pool(options.database, options.threads);
        boost::asio::io_context io(static_cast<int>(options.threads));
        ApiServer server(io);
        // Listening comes first because the origin, and with it the redirect addresses, needs the
        // real port. The handlers of io wait until io.run() below, when the services exist.
        if (const std::string error = server.listen(options.port); !error.empty()) return fail("listen: " + error);
        const std::string origin = "http://127.0.0.1:" + std::to_string(server.port());
        AuthService auth(pool, signer, {"quorvane-backend", options.tokenSeconds}, nowSeconds);
        std::vector<std::string> redirectUrls = options.redirectUrls;
        // Works on a copy of the option. With port 8080, an entry "/support/x" becomes the origin
        // ending in :8080 followed by /support/x; entries that do not start with a slash stay as
        // given.
        for (std::string& url : redirectUrls)
            if (url.starts_with('/')) url.insert(0, origin);
        std::vector<std::string> rejected;
        RedirectTargets returnAddresses(redirectUrls, &rejected);
        // One unusable entry stops the start, and only the first is named.
        if (!rejected.empty()) return fail("not a usable redirect URL: " + rejected.front());
        IdentityProvider identityProvider(pool, {std::move(returnAddresses)});
        RestService rest(pool, catalog);
        ProjectAccess access(pool);
        RealtimeService realtime(access, signer, nowSeconds);
        // Joined channels follow changes of members and visibility as they commit.
        const AccessChangeListener accessChanges(
            options.database, {[&realtime](const std::string& projectId) { realtime.reviewProject(projectId); },
                               [&realtime] { realtime.reviewAll(); }});
        const ObjectStore objects(options.dataDir + "/storage");
        StorageFunctions storage(pool, access, objects);
        AccountFunctions accounts(pool, access);
        EdgeFunctions functions(storage, accounts);
        server.serve({auth, identityProvider, rest, realtime, functions, relayPage.value(), signer, nowSeconds});

        const std::string key = anonKey(signer);
        std::ofstream(options.dataDir + "/anon-key") << key << "\n";
        // std::endl flushes the line, so a program waiting on this output sees it at once, even
        // through a pipe.
        std::cout << "quorvane-backend listening on " << origin << "\nanon key: " << key << std::endl;

        boost::asio::signal_set stop(io, SIGINT, SIGTERM);
        // Stopping io makes run() return in all the threads, and main then goes on to the joins.
        stop.async_wait([&io](const boost::system::error_code&, int) { io.stop(); });
        std::vector<std::thread> workers;
        // Counting starts at 1 because the main thread runs io too: with 4 threads, three workers
        // are started.
        for (unsigned i = 1; i < options.threads; ++i) workers.emplace_back([&io] { io.run(); });
        io.run();
        // The workers must be finished before the services and the pool they use are destroyed at
        // the end of this block.
        for (std::thread& worker : workers) worker.join();
    } catch (const std::exception& error) {
        return fail(error.what());
    }
    return 0;
}
