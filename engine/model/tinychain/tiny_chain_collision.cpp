#include "engine/model/tinychain/tiny_chain.h"

void uCnsTinyChain::cChainGroup::collideSelf() {}
void uCnsTinyChain::cChainGroup::collideChain(cChainGroup* other) {
    (void)other;
}
void uCnsTinyChain::cChainGroup::collideModelSphere(u32 index) {
    (void)index;
}
void uCnsTinyChain::cChainGroup::collideModelCapsule(u32 index) {
    (void)index;
}
void uCnsTinyChain::cChainGroup::collideStage() {}
void uCnsTinyChain::cChainGroup::collideCollider() {}
void uCnsTinyChain::cChainGroup::updateCollisionNode() {}
void uCnsTinyChain::cChainGroup::collideSphereWithNodes(cChainNode* a, cChainNode** list, u32 first, u32 count) {
    (void)a;
    (void)list;
    (void)first;
    (void)count;
}
void uCnsTinyChain::cChainGroup::collideCapsuleWithNodes(cChainNode* a, cChainNode* a2, cChainNode** list,
                                                         u32 first, u32 count) {
    (void)a;
    (void)a2;
    (void)list;
    (void)first;
    (void)count;
}
void uCnsTinyChain::cChainGroup::pushSegment(cChainNode* p0, cChainNode* p1, f32 r2, const Vector3& m,
                                             const Vector3* contact) {
    (void)p0;
    (void)p1;
    (void)r2;
    (void)m;
    (void)contact;
}
void uCnsTinyChain::cChainGroup::pushSegmentWithResponse(cChainNode* p0, cChainNode* p1, f32 r2, const Vector3& m,
                                                         const Vector3* contact) {
    (void)p0;
    (void)p1;
    (void)r2;
    (void)m;
    (void)contact;
}
void uCnsTinyChain::cChainGroup::pushNode(cChainNode* node, const Vector3& m) {
    (void)node;
    (void)m;
}
void uCnsTinyChain::cChainGroup::reflectVelocity(const Vector3& p, Vector4* q, const Vector3& m) const {
    (void)p;
    (void)q;
    (void)m;
}
void uCnsTinyChain::cChainGroup::applyFriction(const Vector3& p, Vector4* q, const Vector3& m) const {
    (void)p;
    (void)q;
    (void)m;
}
