// SPDX-License-Identifier: Apache-2.0
// The two ways the hostile cases reach the raw peer: plain TCP, and TLS
// with certificates made once per test process. Every bound the client
// keeps against a hostile peer must hold on both alike.
#pragma once

#include "exchange.h"
#include "peerlistener.h"

#include <gtest/gtest.h>

#include <string>

namespace zwltest {

enum class Transport { Tcp, Tls };

// A suite whose cases run once over each transport.
class OverTransport : public testing::TestWithParam<Transport> {
protected:
    // Fails the case when the certificates for TLS cannot be made.
    void SetUp() override;

    bool secured() const { return GetParam() == Transport::Tls; }
    // What the raw peer is given: its certificate, or nothing over TCP.
    PeerTls peerTls() const;
    // The client's side: the test authority trusted, no own certificate.
    wlscu::TransportSecurity clientSecurity() const;
    // The parameters of an operation towards the raw peer on port.
    wlscu::AssociationParameters rawPeerAt(int port, const wlscu::Limits& limits) const;
};

// "Tcp" or "Tls", for the cases' names.
std::string transportName(const testing::TestParamInfo<Transport>& info);

}  // namespace zwltest

// Runs every case of the suite over both transports.
#define ZWL_OVER_EVERY_TRANSPORT(suite)                                                          \
    INSTANTIATE_TEST_SUITE_P(Over, suite,                                                        \
                             testing::Values(zwltest::Transport::Tcp, zwltest::Transport::Tls),  \
                             zwltest::transportName)
