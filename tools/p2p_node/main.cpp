// p2p_node: one member of a peer-to-peer session between the project's own processes on the
// loopback. It meets the others at tools/lobby, sends each of them its reliable messages, checks
// what each sends it, prints the counts per peer and the path of each route, and leaves once every
// member has everything. With --system it runs the network system on a main system instead and
// shares one record with the other member. The options and the lines it prints are in nodeUsage().

#include "engine/app/shell/app_classes.h"
#include "engine/core/classes/core_classes.h"
#include "engine/network/network_classes.h"
#include "port/net/net_stack.h"
#include "tools/p2p_node/node_options.h"
#include "tools/p2p_node/peer_node.h"
#include "tools/p2p_node/system_node.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The longest a frame waits for a datagram: the transport paces by the network clock, so a frame
// that comes early only finds less to do.
constexpr u32 kFrameMs = 8;

void printLine(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

int runSystemNode(const p2p_node::NodeOptions& options) {
    p2p_node::SystemNode node(options, printLine);
    if (node.start(port::systemNetStack())) {
        while (!node.isFinished()) {
            node.step();
            node.wait(kFrameMs);
        }
        // The frame after the end: the leave after a failure and the pool line.
        node.step();
    }
    if (node.phase() != p2p_node::SystemNode::Phase::Done) {
        std::fprintf(stderr, "p2p_node: %s failed: %s\n", options.name.c_str(), node.failure().c_str());
        return 1;
    }
    return 0;
}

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
    // The network system is a system of the application layer.
    registerAppClasses();
    registerNetworkClasses();
    registerNetworkValueClasses();
    if (options.system)
        return runSystemNode(options);

    p2p_node::PeerNode node(options, printLine);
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
