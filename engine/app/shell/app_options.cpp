/*
 * Keeps a table of typed options, each tied to a property of some owner object and filed under one
 * category. An adder creates the item, fills in its bounds or choices and, if its category has
 * been loaded already, reads its stored text at once; otherwise loadOptions does that later.
 * Stored text passes through the same checked setters as edits made through the property lists, so
 * a disallowed value leaves the property as it was. The item table and the record of loaded
 * categories are guarded by mItemLock.
 */
#include "engine/app/shell/app_shell.h"

#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/system/dv_registry.h"
#include "port/sys/sync.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

DV_DEFINE_CLASS(sApp::Item)

namespace {

// The categories in the order every loop over them runs.
struct Category {
    u16 bit;
    const char* name;
};
// The position in this table is also the index into mCategoryInfo, so getCategoryInfo(5) returns
// the text for SOUNDS. The names serve both as group headings and as the category key for stored
// values: renaming one changes where its options are looked up.
constexpr Category kCategories[sApp::kCategoryCount] = {
    {sApp::Item::GROUP_GAME, "GAME"},       {sApp::Item::GROUP_GRAPHICS, "GRAPHICS"},
    {sApp::Item::GROUP_DISPLAY, "DISPLAY"}, {sApp::Item::GROUP_ETC, "ETC"},
    {sApp::Item::GROUP_DEVELOP, "DEVELOP"}, {sApp::Item::GROUP_SOUNDS, "SOUNDS"},
    {sApp::Item::GROUP_CPU, "CPU"},         {sApp::Item::GROUP_JOYPAD, "JOYPAD"},
};

const char* categoryName(u16 bit) {
    // Compares the whole value, so it expects a single bit. A mask of two categories matches no
    // entry.
    for (const Category& c : kCategories) {
        if (c.bit == bit)
            return c.name;
    }
    return "";
}

// The text's leading integer, as the C library reads it (0 when none).
s32 integerOf(const char* text) {
    // Reading stops at the first character that is not a digit, so "12abc" gives 12 and "0x10"
    // gives 0.
    return static_cast<s32>(std::strtol(text, nullptr, 10));
}

// std::from_chars accepts neither leading blanks nor a plus sign, so both are skipped first. It
// ignores the locale and always expects a point as the decimal separator. Text after the number is
// not an error: "1.5x" yields 1.5. On failure value is left unwritten, so callers must test the
// result before using it.
bool floatOf(const char* text, f32& value) {
    while (*text == ' ' || *text == '\t')
        ++text;
    if (*text == '+')
        ++text;
    auto result = std::from_chars(text, text + std::strlen(text), value);
    return result.ec == std::errc();
}

constexpr u32 kGroupAttributes = PropertyAttribute::Transient | PropertyAttribute::Tool0004;

// Whether any of the first `count` items is in `category`; under the table's lock.
bool hasItemIn(sApp::Item* const* items, u32 count, u16 category) {
    for (u32 i = 0; i < count; ++i) {
        if (items[i]->mCategory == category)
            return true;
    }
    return false;
}

} // namespace

// An option without a check function is always allowed. Otherwise the function decides from the
// property's owner at the moment of the call, so the answer can change over time.
bool sApp::Item::checkAllows() const {
    return mCheck == nullptr || mCheck(mProperty.mpOwner);
}

u32 sApp::Item::getChoiceCount() const {
    u32 n = 0;
    if (mpChoices != nullptr) {
        // The choice array carries no length; an entry with a null name ends it. An array without
        // that entry would be read past its end.
        while (mpChoices[n].name != nullptr)
            ++n;
    }
    return n;
}

sApp::Item::Choice sApp::Item::getChoice(u32 index) const {
    // An index past the end gives the same null name that ends the array, so a caller can step
    // through choices until it meets one.
    if (index >= getChoiceCount())
        return {nullptr, 0};
    return mpChoices[index];
}

s32 sApp::Item::getInt() const {
    return mProperty.getAsInteger();
}
bool sApp::Item::getBool() const {
    return mProperty.getU8() != 0;
}
f32 sApp::Item::getFloat() const {
    return mProperty.getF32();
}

const char* sApp::Item::getChoiceName() const {
    s32 value = getInt();
    for (u32 i = 0, n = getChoiceCount(); i < n; ++i) {
        if (static_cast<s32>(mpChoices[i].value) == value)
            return mpChoices[i].name;
    }
    // Reached when the property holds a value outside the choices. Passed back to fromString, this
    // text matches no choice unless one bears that name, so the property keeps its value.
    return "Unknown";
}

// Decides for setInt whether a value may be written. The owner's check comes first, then the rule
// for the kind: a listed choice, or an integer within both bounds inclusive.
bool sApp::Item::isValid(s32 value) const {
    if (!checkAllows())
        return false;
    u32 mask = mChoiceMask ? mChoiceMask(mProperty.mpOwner) : 0xFFFFFFFFu;
    switch (mKind) {
    case kChoice:
        for (u32 i = 0, n = getChoiceCount(); i < n; ++i) {
            // The mask bit is picked by the choice's value modulo 32, not by its position in the
            // array. With a mask of 0x21, bits 0 and 5 are set, so values 0 and 5 pass, 4 is
            // refused, and 37 passes because it shares bit 5.
            if (static_cast<s32>(mpChoices[i].value) == value)
                return mChoiceMask == nullptr || (mask & (1u << (static_cast<u32>(value) % 32))) != 0;
        }
        return false;
    case kInt:
        return mMinimum.i <= value && value <= mMaximum.i;
    case kBool:
        return true;
    default:
        return false; // floats are checked by setFloat
    }
}

// A refused value is dropped without notice, neither clamped nor reported. Callers that need to
// know must ask isValid first or read the value back.
void sApp::Item::setInt(s32 value) {
    if (isValid(value))
        mProperty.setFromInteger(value);
}

void sApp::Item::setBool(bool value) {
    if (checkAllows())
        mProperty.setU8(value ? 1 : 0);
}

void sApp::Item::setFloat(f32 value) {
    // The kind is tested because the float bounds are filled in just for kFloat items.
    if (mKind != kFloat || mProperty.propertyType() != PropertyType::F32 || !checkAllows())
        return;
    // A NaN fails both comparisons and is therefore refused.
    if (mMinimum.f <= value && value <= mMaximum.f)
        mProperty.setF32(value);
}

void sApp::Item::toString(char* buffer, u32 size) const {
    if (size == 0)
        return;
    // Leaves a terminated string even when the kind matches no case below.
    buffer[0] = 0;
    switch (mKind) {
    case kChoice:
        std::snprintf(buffer, size, "%s", getChoiceName());
        break;
    case kFloat: {
        char text[64];
        // to_chars writes no terminator, hence the byte held back. The longest finite f32 in this
        // format needs 39 digits, a sign, a point and 6 decimals, 47 characters, so the conversion
        // fits in 64. Like floatOf it ignores the locale, so the text can be read back whatever
        // the locale is.
        auto r = std::to_chars(text, text + sizeof(text) - 1, getFloat(), std::chars_format::fixed, 6);
        *r.ptr = 0;
        std::snprintf(buffer, size, "%s", text);
        break;
    }
    case kInt:
        std::snprintf(buffer, size, "%d", getInt());
        break;
    case kBool:
        std::snprintf(buffer, size, "%s", getBool() ? "ON" : "OFF");
        break;
    default:
        break;
    }
}

// Reads what toString writes, and more. Each branch ends in a setter, so the owner's check, bounds
// and mask still apply: with bounds 0 to 100, the text "500" changes nothing.
void sApp::Item::fromString(const char* text) {
    if (text == nullptr)
        return;
    switch (mKind) {
    case kChoice:
        for (u32 i = 0, n = getChoiceCount(); i < n; ++i) {
            // Names are compared without regard to case, and the first match ends the search even
            // if setInt then refuses its value.
            if (strcasecmp(mpChoices[i].name, text) == 0) {
                setInt(static_cast<s32>(mpChoices[i].value));
                return;
            }
        }
        break;
    case kFloat: {
        f32 value;
        if (floatOf(text, value))
            setFloat(value);
        break;
    }
    case kInt:
        // Text without a number reads as 0, which is stored if the bounds admit it.
        setInt(integerOf(text));
        break;
    case kBool:
        // Words are tried before numbers. Other text counts as an integer, so "1" turns the option
        // on, while "yes" reads as 0 and turns it off.
        if (strcasecmp(text, "ON") == 0 || strcasecmp(text, "TRUE") == 0)
            setBool(true);
        else if (strcasecmp(text, "OFF") == 0 || strcasecmp(text, "FALSE") == 0)
            setBool(false);
        else
            setBool(integerOf(text) != 0);
        break;
    default:
        break;
    }
}

// The appended property is bound to the item, not to the option's owner, so an edit through the
// list goes through the item's checked setter. A choice appears here as its plain integer value.
void sApp::Item::registerProperties(DvPropertyList* list) {
    const u32 attributes = PropertyAttribute::Transient;
    switch (mKind) {
    case kFloat:
        list->append(DvProperty(this, PropertyType::F32, name(),
                                propertyGetter<PropertyType::F32, &Item::getFloat>(),
                                propertySetter<PropertyType::F32, &Item::setFloat>(), attributes));
        break;
    case kBool:
        list->append(DvProperty(this, PropertyType::Bool, name(),
                                propertyGetter<PropertyType::Bool, &Item::getBool>(),
                                propertySetter<PropertyType::Bool, &Item::setBool>(), attributes));
        break;
    case kChoice:
    case kInt:
        list->append(DvProperty(this, PropertyType::S32, name(),
                                propertyGetter<PropertyType::S32, &Item::getInt>(),
                                propertySetter<PropertyType::S32, &Item::setInt>(), attributes));
        break;
    default:
        break;
    }
}

// A choice becomes a page of its own: a text property showing the current name, with no setter,
// followed by one event per choice that passes that choice's value to setInt. Other kinds look the
// same as in the ordinary list.
void sApp::Item::registerToolProperties(DvPropertyList* list) {
    if (mKind != kChoice) {
        registerProperties(list);
        return;
    }
    list->append(DvProperty::makeStructural(this, PropertyType::PageBegin, name()));
    list->append(DvProperty(this, PropertyType::CString, name(),
                            propertyGetter<PropertyType::CString, &Item::getChoiceName>(), nullptr,
                            PropertyAttribute::Transient));
    for (u32 i = 0, n = getChoiceCount(); i < n; ++i)
        list->append(DvProperty::makeEvent(this, mpChoices[i].name, PropertyType::Event32,
                                           propertyEvent<&Item::setInt>(), 0, mpChoices[i].value));
    list->append(DvProperty::makeStructural(this, PropertyType::PageEnd, ""));
}

// Appends under the lock and returns null when the table is full. Type-specific fields are still
// unset at this point; the caller fills them.
sApp::Item* sApp::addItem(u8 kind, u16 category, const DvProperty& property, Item::CheckFunction check,
                          u8 flag) {
    port::ScopedLock lock(mItemLock);
    if (mItemCount >= kMaxItems)
        return nullptr;
    Item* item = new Item();
    if (item == nullptr)
        return nullptr;
    item->mKind = kind;
    item->mCategory = category;
    item->mProperty = property;
    item->mCheck = check;
    item->mFlag = flag;
    mpItems[mItemCount++] = item;
    return item;
}

// Both callers hold mItemLock. The current value is turned into text and handed to the registry
// together with the category and item names; the text that comes back is applied through
// fromString and its checks.
void sApp::loadItem(Item* item) {
    char text[DvRegistry::kValueSize];
    item->toString(text, sizeof(text));
    DvString stored = globalRegistry().readString(categoryName(item->mCategory), item->name(), text);
    item->fromString(stored.text());
}

// The typed adders fill their fields before the item is loaded, so a stored value is checked
// against the option's own bounds and choices.
template <typename Fill>
bool sApp::addOption(u8 kind, u16 category, const DvProperty& property, Item::CheckFunction check, u8 flag,
                     Fill fill) {
    // addItem releases the lock before it returns, so taking it again below does not nest.
    Item* item = addItem(kind, category, property, check, flag);
    if (item == nullptr)
        return false;
    port::ScopedLock lock(mItemLock);
    fill(*item);
    // Covers options added after loadOptions. Once GAME has been loaded, a new GAME option reads
    // its stored value here, while a DISPLAY option waits until its category is loaded.
    if (mLoadedCategories & category)
        loadItem(item);
    return true;
}

bool sApp::addChoiceOption(u16 category, const DvProperty& property, const Item::Choice* choices,
                           Item::ChoiceMaskFunction mask, Item::CheckFunction check, u8 flag) {
    return addOption(Item::kChoice, category, property, check, flag, [&](Item& item) {
        // Just the pointer is kept, so the array must live as long as the item.
        item.mpChoices = choices;
        item.mChoiceMask = mask;
    });
}

bool sApp::addFloatOption(u16 category, const DvProperty& property, f32 minimum, f32 maximum,
                          Item::CheckFunction check, u8 flag) {
    return addOption(Item::kFloat, category, property, check, flag, [&](Item& item) {
        item.mMinimum.f = minimum;
        item.mMaximum.f = maximum;
    });
}

bool sApp::addIntOption(u16 category, const DvProperty& property, s32 minimum, s32 maximum,
                        Item::CheckFunction check, u8 flag) {
    return addOption(Item::kInt, category, property, check, flag, [&](Item& item) {
        item.mMinimum.i = minimum;
        item.mMaximum.i = maximum;
    });
}

bool sApp::addBoolOption(u16 category, const DvProperty& property, Item::CheckFunction check, u8 flag) {
    return addOption(Item::kBool, category, property, check, flag, [](Item&) {});
}

sApp::Item* sApp::getItem(u32 index) const {
    port::ScopedLock lock(mItemLock);
    // The index is the order of adding. An index past the end gives null.
    return index < mItemCount ? mpItems[index] : nullptr;
}

u32 sApp::getItemCount() const {
    port::ScopedLock lock(mItemLock);
    return mItemCount;
}

void sApp::setCategoryInfo(u16 categoryBits, const char* text) {
    // Several categories can be given the same text in one call. Text longer than the buffer is
    // cut, and null clears it.
    for (u32 i = 0; i < kCategoryCount; ++i) {
        if (categoryBits & kCategories[i].bit)
            std::snprintf(mCategoryInfo[i], kCategoryInfoSize, "%s", text ? text : "");
    }
}

const char* sApp::getCategoryInfo(u32 categoryIndex) const {
    return categoryIndex < kCategoryCount ? mCategoryInfo[categoryIndex] : "";
}

void sApp::loadOptions(u16 categoryBits) {
    port::ScopedLock lock(mItemLock);
    for (const Category& c : kCategories) {
        if ((categoryBits & c.bit) == 0)
            continue;
        for (u32 i = 0; i < mItemCount; ++i) {
            if (mpItems[i]->mCategory == c.bit)
                loadItem(mpItems[i]);
        }
    }
    // Set under the same lock as the loop, so an option added from another thread is either found
    // by the loop or finds its category marked as loaded.
    mLoadedCategories |= categoryBits;
}

void sApp::registerProperties(DvPropertyList* list) {
    list->append(
        DvProperty::makeStructural(this, PropertyType::PageBegin, "Settings", PropertyAttribute::Transient));
    {
        // Held for the items alone; the braces release it before the fixed Windows entries are
        // appended. The items' own registerProperties takes no lock, so calling it from here is
        // fine.
        port::ScopedLock lock(mItemLock);
        for (const Category& c : kCategories) {
            if (!hasItemIn(mpItems, mItemCount, c.bit))
                continue;
            list->append(DvProperty::makeStructural(this, PropertyType::Group, c.name, kGroupAttributes));
            for (u32 i = 0; i < mItemCount; ++i) {
                if (mpItems[i]->mCategory == c.bit)
                    mpItems[i]->registerProperties(list);
            }
        }
    }
    list->append(DvProperty::makeStructural(this, PropertyType::Group, "Windows", kGroupAttributes));
    // Bound straight to the member, so a write through the list skips any setter, unlike
    // mBackgroundMove below.
    list->append(DvProperty(this, "mLanguage", PropertyType::S32, PropertyAttribute::Transient, &mLanguage));
    list->append(DvProperty(this, PropertyType::Bool, "mBackgroundMove",
                            propertyGetter<PropertyType::Bool, &sApp::getBackgroundMove>(),
                            propertySetter<PropertyType::Bool, &sApp::setBackgroundMove>()));
    list->append(DvProperty::makeStructural(this, PropertyType::GroupEnd, "", PropertyAttribute::Transient));
    list->append(DvProperty::makeStructural(this, PropertyType::PageEnd, "", PropertyAttribute::Transient));
}

// Builds nested pages in place of flat groups, so each PageBegin needs its PageEnd. One bool in
// GAME and one two-way choice in GRAPHICS give 12 entries: 2 for Settings, 3 for GAME and 7 for
// GRAPHICS, of which the choice's own page takes 5.
void sApp::registerToolProperties(DvPropertyList* list) {
    list->append(DvProperty::makeStructural(this, PropertyType::PageBegin, "Settings"));
    port::ScopedLock lock(mItemLock);
    for (const Category& c : kCategories) {
        if (!hasItemIn(mpItems, mItemCount, c.bit))
            continue;
        list->append(DvProperty::makeStructural(this, PropertyType::PageBegin, c.name));
        for (u32 i = 0; i < mItemCount; ++i) {
            if (mpItems[i]->mCategory == c.bit)
                mpItems[i]->registerToolProperties(list);
        }
        list->append(DvProperty::makeStructural(this, PropertyType::PageEnd, ""));
    }
    list->append(DvProperty::makeStructural(this, PropertyType::PageEnd, ""));
}
