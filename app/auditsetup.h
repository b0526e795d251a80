// SPDX-License-Identifier: Apache-2.0
// The audit trail of the running program: the repository as the settings
// group [Audit] names it (keys Host, Port, Transport; over TLS the node's
// certificate and the trusted certificates of [TLS]), the spool in the
// per-user directory, and Application Start and Stop.
#pragma once

#include "repository.h"

#include <optional>
#include <string>

namespace zwl {

// The repository the settings name, or nothing: no Host, or a value that
// cannot be used (then *problem says which).
std::optional<audit::Repository> auditRepository(std::string* problem);

// Starts the trail (when a repository is named), makes it the recorder of
// every command and records Application Start.
void startAudit(const std::string& userDir);

// Records Application Stop and gives the trail a short time to deliver
// it; what is not delivered stays in the spool for the next start.
void stopAudit();

}  // namespace zwl
