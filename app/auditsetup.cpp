// SPDX-License-Identifier: Apache-2.0
#include "auditsetup.h"

#include "DefaultsController.h"
#include "audittrail.h"
#include "settings.h"
#include "tlssettings.h"

#include <wx/app.h>

#include <iostream>
#include <memory>

namespace zwl {

namespace {

std::unique_ptr<audit::Trail> g_trail;

// The stored value, or "" when neither file holds one (reading an absent
// key would make its group, which the next save would write out empty).
std::string stored(const char* key) {
    DefaultsController* store = DefaultsController::Instance();
    if (!store->HasEntry(key)) return std::string();
    return std::string(store->getString(key, "").utf8_str());
}

// The trail's thread must not write to the console streams, which the log
// copies without a lock: its notes reach them on the GUI thread.
void note(const std::string& text) {
    const std::string line = "audit trail: " + text + "\n";
    if (wxTheApp) wxTheApp->CallAfter([line] { std::clog << line << std::flush; });
}

audit::Node node() {
    audit::Node node = audit::localNode();
    node.aeTitle = std::string(settings::read(settings::callingAeTitle).utf8_str());
    return node;
}

}  // namespace

std::optional<audit::Repository> auditRepository(std::string* problem) {
    std::optional<audit::Repository> repository = audit::parseRepository(
        stored("Audit/Host"), stored("Audit/Port"), stored("Audit/Transport"), problem);
    if (repository && repository->transport == audit::Transport::Tls) {
        std::vector<std::string> ignored;
        const tlssettings::TlsSettings tls = tlssettings::read(&ignored);
        repository->trustedCertificates = tls.trustedCertificates;
        repository->certificate = tls.certificate;
        repository->privateKey = tls.privateKey;
    }
    return repository;
}

void startAudit(const std::string& userDir) {
    std::string problem;
    const std::optional<audit::Repository> repository = auditRepository(&problem);
    if (!problem.empty()) std::clog << "audit trail: " << problem << ": nothing is audited\n";
    if (!repository) return;
    audit::TrailOptions options;
    options.repository = *repository;
    options.spoolPath = userDir + "/audit-spool";
    options.hostName = audit::localNode().hostName;
    options.note = note;
    g_trail = std::make_unique<audit::Trail>(options);
    audit::setRecorder(g_trail.get());
    audit::record(audit::applicationActivity(node(), audit::Activity::Start,
                                             audit::Outcome::Success));
}

void stopAudit() {
    if (!g_trail) return;
    audit::record(audit::applicationActivity(node(), audit::Activity::Stop,
                                             audit::Outcome::Success));
    audit::setRecorder(nullptr);
    g_trail->stop(std::chrono::milliseconds(1000));
    g_trail.reset();
}

}  // namespace zwl
