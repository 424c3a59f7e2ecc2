// p2p_node: one member of a peer-to-peer session between the project's own processes on the
// loopback. It meets the others at tools/lobby, sends each of them its reliable messages, checks
// what each sends it, prints the counts per peer and the path of each route, and leaves once every
// member has everything. The options and the lines it prints are in nodeUsage().

#include "engine/core/classes/core_classes.h"
#include "engine/network/network_classes.h"
#include "port/net/net_stack.h"
#include "tools/p2p_node/node_options.h"
#include "tools/p2p_node/peer_node.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The longest a frame waits for a datagram: the transport paces by the network clock, so a frame
// that comes early only finds less to do.
constexpr u32 kFrameMs = 8;

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    p2p_node::NodeOptions options;
    std::string error;
    if (!p2p_node::parseNodeOptions(args, &options, &error)) {
        std::fprintf(stderr, "p2p_node: %s\n%s", error.c_str(), p2p_node::nodeUsage());
        return 2;
    }
    registerCoreClasses();
    registerNetworkClasses();
    registerNetworkValueClasses();

    p2p_node::PeerNode node(options, [](const std::string& line) {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    });
    if (node.start(port::systemNetStack())) {
        while (!node.isFinished()) {
            node.step();
            node.wait(kFrameMs);
        }
    }
    if (node.phase() != p2p_node::PeerNode::Phase::Done) {
        std::fprintf(stderr, "p2p_node: %s failed: %s\n", options.name.c_str(), node.failure().c_str());
        return 1;
    }
    return 0;
}
