// The school-network server: start-up, banner, background tasks, HTTPS.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "access/appacc.h"
#include "access/remote.h"
#include "access/session.h"
#include "backup/bk_mgr.h"
#include "backup/snapshot.h"
#include "cloud/target.h"
#include "cloud/upload.h"
#include "app/signin.h"
#include "document/store.h"
#include "platform/console.h"
#include "platform/fs.h"
#include "platform/memory.h"
#include "app/cert.h"
#include "server/https.h"
#include "app/router.h"
#include "platform/log.h"
#include "platform/settings.h"
#include "server/netif.h"
#include "app/serving.h"
#include "platform/thread.h"

namespace app {
namespace {

// Background tasks get the same stacks as the request workers.
void spawn(std::function<void()> fn) {
    if (!platform::startThread(std::move(fn))) platform::logln("tâche de fond impossible à lancer");
}

void flushAll() {
    for (auto& [name, s] : document::stores()) s->flush();
}

// Ends the process now, with status 0, without running the destructors of
// objects the background tasks still use.
[[noreturn]] void quit() {
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(0);
}

void pause60() { std::this_thread::sleep_for(std::chrono::seconds(60)); }

void printBanner(const std::string& key, const std::string& port, const std::string& dataDir) {
    const char* rule = "  ============================================================";
    std::printf("\n");
    std::printf("%s\n", rule);
    std::printf("   ORVANE — SERVEUR RÉSEAU DE L'ÉCOLE\n");
    std::printf("%s\n", rule);
    std::printf("   Clé du réseau (à saisir une fois sur chaque poste ; elle n'est pas gardée\n");
    std::printf("   dans le navigateur : le poste reçoit une session sécurisée de 90 jours) :\n");
    std::printf("\n");
    std::printf("          %s\n", key.c_str());
    std::printf("\n");
    std::printf("   Adresses à ouvrir dans le navigateur des autres postes :\n");
    for (auto& ip : http::localIPs())
        std::printf("     https://%s:%s/nouveau/     (ou /ancien/)\n", ip.c_str(), port.c_str());
    std::printf("   Sur CET ordinateur :  https://127.0.0.1:%s/nouveau/\n", port.c_str());
    std::printf("\n");
    std::printf("   Données : %s   (sauvegarde automatique chaque jour)\n", dataDir.c_str());
    std::printf("   Au 1er passage, le navigateur affiche « connexion non privée » : cliquez sur\n");
    std::printf("   « Paramètres avancés » puis « Continuer vers ... » (normal, réseau interne).\n");
    std::printf("   NE FERMEZ PAS cette fenêtre pendant que l'école travaille.\n");
    std::printf("   Réseau de l'école uniquement : ne pas ouvrir ce port sur Internet.\n");
    std::printf("   Changer la clé et déconnecter tous les postes : fermez cette fenêtre, supprimez\n");
    std::printf("   « cle_reseau.scellee » dans le dossier des données, puis relancez le serveur.\n");
    std::printf("%s\n", rule);
    std::fflush(stdout);
}

std::string defaultDataDir() {
    std::string exe = platform::executablePath();
    if (exe.empty()) return "donnees_reseau";
    size_t slash = exe.rfind('/');
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : exe.substr(0, slash));
    return platform::joinPath(dir, "donnees_reseau");
}

}  // namespace
}  // namespace app

int main(int argc, char** argv) {
    // The interrupt signals are taken by one waiting thread; every thread
    // started from here on inherits the blocked mask.
    sigset_t interrupts;
    sigemptyset(&interrupts);
    sigaddset(&interrupts, SIGINT);
    sigaddset(&interrupts, SIGTERM);
    sigaddset(&interrupts, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &interrupts, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    platform::tuneAllocator();

    platform::Settings& st = platform::settings();
    // 1-3. Port and data folder: environment, then the command line.
    if (const char* p = std::getenv("PORT"); p && *p) st.port = p;
    st.dataDir = app::defaultDataDir();
    if (const char* d = std::getenv("DATA_DIR"); d && *d) st.dataDir = d;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a.rfind("--port=", 0) == 0) st.port = a.substr(7);
    }

    // 4-6. Console, data folder, log.
    platform::prepareConsole();
    (void)platform::makeDirs(st.dataDir, 0700);  // a failure shows up in the later file operations
    // Without a log the server still serves (logln then writes nothing).
    (void)platform::openLog(platform::joinPath(st.dataDir, "serveur.log"));

    // 7. Access control.
    std::string key = auth::loadNetKey(st.dataDir);
    auth::initRemote(st.dataDir);
    auth::loadSessions(st.dataDir);

    // 8. The two stores, their backup managers and background tasks.
    static std::vector<std::unique_ptr<backup::bkMgr>> managers;
    for (const char* name : {"nouveau", "ancien"}) {
        auto s = std::make_unique<document::Store>(name);
        s->load();
        auth::loadAppCreds(st.dataDir, name);
        app::migrateAccounts(*s);
        auto m = backup::newBkMgr(platform::joinPath(st.dataDir, std::string("sauvegardes_auto_") + name),
                                  platform::joinPath(st.dataDir, std::string("config_") + name));
        backup::bkMgr* mp = m.get();
        cloud::attachTarget(*mp);  // the upload queue: sent list and upload status
        s->bk = mp;
        managers.push_back(std::move(m));
        document::Store* sp = s.get();
        app::spawn([mp] { cloud::loop(*mp); });
        cloud::startUploadPending(*mp);
        app::spawn([sp] { backup::bkLoop(*sp); });
        document::stores()[name] = std::move(s);
    }

    // 9-10. The router and the HTTPS settings.
    app::fillPages();
    https::Options opts = app::serverOptions(st.port);

    // 11. The flush ticker and the interrupt handler.
    // Ticks keep a fixed 500 ms cadence: the time a flush takes is not added
    // to the wait before the next one (a tick that overran starts at once).
    // Each tick writes a store file once it is as old as its size allows
    // (`flushPeriod`: 500 ms for a school of up to 2 MiB); every change is
    // in the journal before it is acknowledged meanwhile.
    // Every 60th tick (30 s) the freed pages of the heap go back to the
    // system: the requests of many threads otherwise leave the resident size
    // creeping up over the days the server runs.
    app::spawn([] {
        auto next = std::chrono::steady_clock::now();
        for (unsigned tick = 1;; ++tick) {
            next += std::chrono::milliseconds(500);
            std::this_thread::sleep_until(next);
            for (auto& [name, s] : document::stores()) s->tick(std::chrono::steady_clock::now());
            if (tick % 60 == 0) platform::releaseFreeMemory();
            auto now = std::chrono::steady_clock::now();
            if (now > next) next = now;
        }
    });
    app::spawn([interrupts] {
        int sig = 0;
        while (sigwait(&interrupts, &sig) != 0) {
        }
        app::flushAll();
        for (auto& [name, s] : document::stores())
            if (s->jr.on) platform::logln("[%s] journal : %s synchronisations du disque", name.c_str(),
                                          std::to_string(s->jr.syncs()).c_str());
        app::quit();
    });

    // 12-13. Banner and log.
    app::printBanner(key, st.port, st.dataDir);
    platform::logln("démarrage sur le port %s", st.port.c_str());

    // 14. Certificate.
    platform::Result<app::certFiles> cf = app::ensureCert(st.dataDir);
    if (!cf) {
        std::printf("\n  ERREUR : certificat impossible — %s\n", cf.error().c_str());
        std::fflush(stdout);
        app::pause60();
        app::quit();
    }
    opts.certFile = cf->cert;
    opts.keyFile = cf->key;

    // 15. Serve until the listener fails.
    static https::Server server;
    if (platform::Status started = server.start(opts, app::route); !started) {
        std::printf("\n  ERREUR : impossible d'écouter sur le port %s — %s\n", st.port.c_str(), started.error().c_str());
        std::printf("  (le serveur est peut-être déjà lancé dans une autre fenêtre)\n");
        std::fflush(stdout);
        app::pause60();
        app::quit();
    }
    server.wait();
    app::quit();
}
