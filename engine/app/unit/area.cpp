/*
 * Runs the application's areas as a stack that follows one path through a tree of area classes.
 * The constructor builds the tree from the type registry, making a short-lived instance of each
 * creatable class to ask for its name and base class. A jump request only stores a class; move()
 * starts and moves the areas from the bottom up and then passes the stored class to changeArea,
 * which ends the areas off the new path and creates the ones it lacks. An area that is not ready
 * holds back its own start and everything above it.
 */
#include "engine/app/unit/area.h"

#include "engine/app/resource/resource.h"
#include "engine/app/resource/resource_manager.h"
#include "engine/app/shell/render_services.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/stream/path.h"
#include "port/sys/log.h"

#include <cstring>

DV_DEFINE_ABSTRACT_CLASS(cArea)
DV_DEFINE_CLASS(sArea)
DV_DEFINE_CLASS(sArea::AreaInfo)

sArea* sArea::mpInstance = nullptr;

namespace {
constexpr u32 kAreaNameLimit = 255;
} // namespace

// ---- cArea ----

cArea::~cArea() {
    // Covers an area deleted without end(); after end() the pointer is null and nothing is
    // released twice.
    if (mpShaderArchive)
        cResource::release(mpShaderArchive);
}

void cArea::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    namespace PA = PropertyAttribute;
    list->append(DvProperty::makeStructural(this, PT::Group, "Area", PA::Transient | PA::Tool0004));
    list->append(DvProperty(this, "mInit", PT::Bool, PA::Bookkeeping, &mInit));
    list->append(DvProperty(this, "mRno", PT::U32, PA::Bookkeeping, &mRno));
    list->append(DvProperty(this, "mAreaPt", PT::S32, PA::Bookkeeping, &mAreaPt));
    list->append(DvProperty(this, "mpShaderArchive", "resource", &mpShaderArchive, PA::Transient));
    list->append(DvProperty::makeStructural(this, PT::GroupEnd, "", PA::Transient));
}

bool cArea::isReady() {
    // Once the background load is requested, later calls skip this block and only poll the state.
    // While the pointer is null, each call goes through the lookup again.
    if (!mpShaderArchive) {
        DvDTI* archive = archiveClass();
        sResource* resources = sResource::mpInstance;
        // Without an archive class or a resource manager no area has a shader archive.
        if (!archive || !resources)
            return true;
        DvString name;
        // For a class named aTitle the last part is "Title", as getAreaName drops the prefix.
        formatString(name, "sa\\%s\\%s", getShaderPlatformName(), getAreaName());
        DvString file;
        resources->buildFilePath(file, archive, name.text());
        if (file.empty() || !fileExists(file.text()))
            return true;
        mpShaderArchive = resources->create(archive, name.text(), ResourceLoadFlag::Background);
    }
    // A failed archive does not keep the area from starting.
    return mpShaderArchive && (mpShaderArchive->getState() & (ResourceState::Loaded | ResourceState::Failed));
}

void cArea::start() {}

void cArea::move() {}

void cArea::end() {
    if (mpShaderArchive) {
        cResource::release(mpShaderArchive);
        mpShaderArchive = nullptr;
    }
}

DvDTI* cArea::getBaseDTI() {
    return &cArea::sDTI;
}

const char* cArea::getClassName() {
    // Never returns null: getAreaName reads the first character and takes the length without a
    // check.
    const char* name = getDTI()->name();
    return name ? name : "";
}

const char* cArea::getAreaName() {
    if (mAreaName.empty()) {
        const char* name = getClassName();
        // "aTitle" becomes "Title", while "area" and "Title" stay as they are. An empty name fails
        // the first comparison, so nothing is read past its end.
        if (name[0] == 'a' && name[1] >= 'A' && name[1] <= 'Z')
            ++name;
        char buffer[kAreaNameLimit + 1];
        size_t length = std::strlen(name);
        // Longer names are cut to 255 characters, which leaves the buffer's last byte for the
        // terminator.
        if (length > kAreaNameLimit)
            length = kAreaNameLimit;
        for (size_t i = 0; i < length; ++i)
            buffer[i] = (name[i] == '<' || name[i] == '>') ? '_' : name[i];
        buffer[length] = 0;
        mAreaName.assign(buffer);
    }
    return mAreaName.text();
}

// ---- sArea ----

sArea::sArea() {
    // Set before the tree is built, so that area constructors run by buildTree already find the
    // system.
    mpInstance = this;
    if (AreaInfo* root = findOrAppendNode(&cArea::sDTI))
        root->mName.assign("AreaRoot");
    buildTree(&cArea::sDTI);
}

sArea::~sArea() {
    // The areas end while mpInstance is still set, so their end() can reach the system.
    endAndDeleteFromTop(0);
    if (mpInstance == this)
        mpInstance = nullptr;
}

const sArea::AreaInfo* sArea::findNode(const DvDTI* areaClass) const {
    for (u32 i = 0; i < mNodeCount; ++i)
        if (mNode[i].mpClass == areaClass)
            return &mNode[i];
    return nullptr;
}

// Returns null when the tree is full, so callers must check. A returned pointer stays valid as
// long as the system: nodes sit in a fixed array and are never removed.
sArea::AreaInfo* sArea::findOrAppendNode(DvDTI* areaClass) {
    if (const AreaInfo* found = findNode(areaClass))
        return const_cast<AreaInfo*>(found);
    if (mNodeCount >= kMaxNodes) {
        PORT_LOG_ERROR("area", "the area tree is full (%u nodes)", kMaxNodes);
        return nullptr;
    }
    AreaInfo& node = mNode[mNodeCount++];
    node.mpClass = areaClass;
    node.mName.assign(areaClass && areaClass->name() ? areaClass->name() : "");
    return &node;
}

void sArea::buildTree(DvDTI* areaClass) {
    for (DvDTI* child = areaClass->firstChild(); child; child = child->nextSibling()) {
        // An abstract class gets no node here, but its subclasses are still visited below.
        if (child->isCreatable()) {
            AreaInfo* node = findOrAppendNode(child);
            // An instance is needed because getClassName and getBaseDTI are virtual; the tree
            // follows their answers, which may differ from the C++ inheritance.
            DvObject* object = child->newInstance();
            if (node && object && object->isKindOf(&cArea::sDTI)) {
                cArea* temporary = static_cast<cArea*>(object);
                node->mName.assign(temporary->getClassName());
                // The parent may be added here before the walk reaches it; the walk then finds
                // this same node and fills in its name and links.
                AreaInfo* parent = findOrAppendNode(temporary->getBaseDTI());
                // A node that names itself as its base, or already has a parent, is not linked, so
                // no node enters a sibling list twice.
                if (parent && parent != node && !node->mpParent) {
                    node->mpParent = parent;
                    if (!parent->mpChild) {
                        parent->mpChild = node;
                    } else {
                        AreaInfo* last = parent->mpChild;
                        while (last->mpNext)
                            last = last->mpNext;
                        last->mpNext = node;
                        node->mpPrev = last;
                    }
                }
            }
            delete object;
        }
        buildTree(child);
    }
}

void sArea::endAndDeleteFromTop(u32 downTo) {
    // Runs from slot 7 down to downTo: with 2, slots 0 and 1 survive. Comparing before the
    // decrement lets the unsigned index stop at 0 without wrapping.
    for (u32 i = kMaxActive; i-- > downTo;) {
        if (cArea* area = mpArea[i]) {
            area->end();
            delete area;
            mpArea[i] = nullptr;
        }
    }
}

void sArea::move() {
    for (u32 i = 0; i < kMaxActive && mpArea[i]; ++i) {
        cArea* area = mpArea[i];
        if (!area->mInit) {
            // Areas above a waiting one are neither started nor moved this frame.
            if (!area->isReady())
                break;
            // An area is started and moved for the first time in the same frame.
            area->start();
            area->mInit = true;
        }
        area->move();
    }
    // Done after the loop, so a jump requested inside an area's move() does not delete that area
    // while it is still running.
    if (mpJump) {
        cArea* top = mAreaPt > 0 ? mpArea[mAreaPt - 1] : nullptr;
        if (mAreaPt == 0 || (top && top->mInit)) {
            DvDTI* target = mpJump;
            // Cleared before the change, so a request made while areas end or are constructed is
            // kept for a later frame.
            mpJump = nullptr;
            changeArea(target);
        }
    }
}

void sArea::requestJump(DvDTI* areaClass) {
    // A newer request replaces the pending one, and null cancels it.
    mpJump = areaClass;
}

void sArea::changeArea(DvDTI* areaClass) {
    AreaInfo* node = findOrAppendNode(areaClass);
    AreaInfo* path[kMaxActive] = {};
    u32 depth = 0;
    if (node) {
        // Every node of the chain but the topmost, the root.
        u32 chain = 0;
        // For root > A > B and target B the chain is 2, and the path is filled from the back:
        // path[1] is B, path[0] is A. The root itself gives depth 0, which empties the stack.
        for (AreaInfo* n = node; n->mpParent; n = n->mpParent)
            ++chain;
        if (chain > kMaxActive) {
            PORT_LOG_ERROR("area", "%s lies deeper than %u levels", node->mName.text(), kMaxActive);
            return;
        }
        depth = chain;
        u32 level = depth;
        for (AreaInfo* n = node; n->mpParent; n = n->mpParent)
            path[--level] = n;
    }

    u32 matching = 0;
    // With A, B, C active and the path A, B, D, two slots match: C is ended and D is created in
    // slot 2. An active area of a class derived from the path's class also counts as a match.
    while (matching < depth && matching < mAreaPt && mpArea[matching] &&
           mpArea[matching]->isKindOf(path[matching]->mpClass))
        ++matching;
    // The same path again: the top area is ended and made anew.
    if (matching > 0 && depth == mAreaPt && matching == mAreaPt)
        --matching;

    endAndDeleteFromTop(matching);
    for (u32 i = matching; i < depth; ++i) {
        DvObject* object = path[i]->mpClass ? path[i]->mpClass->newInstance() : nullptr;
        // The cast below is static and checks nothing, so an object of another kind is dropped
        // first.
        if (object && !object->isKindOf(&cArea::sDTI)) {
            delete object;
            object = nullptr;
        }
        cArea* area = static_cast<cArea*>(object);
        mpArea[i] = area;
        if (area)
            area->mAreaPt = static_cast<s32>(i);
    }
    // The new areas are only constructed at this point; a later move() starts them, lowest first.
    mAreaPt = depth;
}

void sArea::reload() {
    // The classes are noted first, since the areas that know them are deleted next. Each area
    // returns to its old slot, so mAreaPt stays as it is.
    DvDTI* classes[kMaxActive] = {};
    for (u32 i = 0; i < kMaxActive; ++i)
        classes[i] = mpArea[i] ? mpArea[i]->getDTI() : nullptr;
    endAndDeleteFromTop(0);
    for (u32 i = 0; i < kMaxActive; ++i) {
        if (!classes[i])
            continue;
        DvObject* object = classes[i]->newInstance();
        cArea* area = static_cast<cArea*>(object);
        mpArea[i] = area;
        if (area)
            area->mAreaPt = static_cast<s32>(i);
    }
}

void sArea::reset() {
    endAndDeleteFromTop(0);
    // Cleared after the areas have ended, so a jump requested from an end() is dropped as well.
    mpJump = nullptr;
    mAreaPt = 0;
}

DvObject* sArea::getSlot(u32 index) {
    return index < kMaxActive ? mpArea[index] : nullptr;
}

void sArea::setSlot(DvObject* area, u32 index) {
    // Null empties the slot; an index past the last slot or an object that is not an area is
    // ignored.
    if (index < kMaxActive && (!area || area->isKindOf(&cArea::sDTI)))
        mpArea[index] = static_cast<cArea*>(area);
}

void sArea::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    namespace PA = PropertyAttribute;
    cSystem::registerProperties(list);
    list->append(DvProperty(this, PT::ClassRef, "mpArea", propertyGetter<PT::ClassRef, &sArea::getSlot>(),
                            propertySetter<PT::ClassRef, &sArea::setSlot>(), PA::Array,
                            propertyCountGetter<&sArea::getSlotCount>()));
    list->append(DvProperty(this, "mAreaPt", PT::U32, PA::Bookkeeping, &mAreaPt));
}

void sArea::jumpToNode(u32 index) {
    if (index < mNodeCount)
        requestJump(mNode[index].mpClass);
}

void sArea::addMenu(DvPropertyList* list, const AreaInfo* first) {
    using PT = PropertyType;
    for (const AreaInfo* node = first; node; node = node->mpNext) {
        // Skipping a hidden class also leaves out everything below it.
        if (node->mpClass && node->mpClass->isHidden())
            continue;
        // A node with children becomes a page and has no jump command of its own; only leaves get
        // one.
        if (node->mpChild) {
            list->append(DvProperty::makeStructural(this, PT::PageBegin, node->mName.text()));
            addMenu(list, node->mpChild);
            list->append(DvProperty::makeStructural(this, PT::PageEnd, ""));
        } else {
            // The command carries the node's index: a class pointer does not fit its 32-bit argument.
            const u32 index = static_cast<u32>(node - mNode);
            list->append(DvProperty::makeEvent(this, node->mName.text(), PT::Event32,
                                               propertyEvent<&sArea::jumpToNode>(), 0, index));
        }
    }
}

void sArea::registerToolProperties(DvPropertyList* list) {
    using PT = PropertyType;
    list->append(DvProperty::makeStructural(this, PT::PageBegin, "AreaJump"));
    list->append(DvProperty::makeEvent(this, "Reload", PT::Event, propertyEvent<&sArea::reload>()));
    list->append(DvProperty::makeStructural(this, PT::Group, ""));
    // Begins with the root's children, so the root gets no entry.
    if (const AreaInfo* root = findNode(&cArea::sDTI))
        addMenu(list, root->mpChild);
    list->append(DvProperty::makeStructural(this, PT::PageEnd, ""));
}
