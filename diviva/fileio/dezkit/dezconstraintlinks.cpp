// The constraint properties whose links older DEZ 7 files turn around, and the
// character's link fields.
#include "diviva/fileio/dezkit/dezconstraintlinks.h"

#include "diviva/constraints/dezcharacter.h"
#include "diviva/constraints/dezconstraint.h"
#include "diviva/constraints/dezconstraintsinglechainik.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/scenegraph/dezscene.h"

namespace diviva
{

// The bound 5 is repeated in the header's extern declaration, so adding a field means changing
// both.
const DezCharacterSingleLinkField kDezCharacterSingleLinks[5] = {
    {"REFERENCE", 67}, {"LEFT_FLOOR", 68}, {"RIGHT_FLOOR", 69}, {"LEFT_HANDFLOOR", 96}, {"RIGHT_HANDFLOOR", 97}};

const DezCharacterGroupField kDezCharacterGroups[11] = {
    {"BASE", DezCharacter::eGroupBase},         {"AUXILIARY", DezCharacter::eGroupAuxiliary},
    {"SPINE", DezCharacter::eGroupSpine},       {"NECK", DezCharacter::eGroupNeck},
    {"ROLL", DezCharacter::eGroupRoll},         {"SPECIAL", DezCharacter::eGroupSpecial},
    {"LEFTHAND", DezCharacter::eGroupLeftHand}, {"RIGHTHAND", DezCharacter::eGroupRightHand},
    {"LEFTFOOT", DezCharacter::eGroupLeftFoot}, {"RIGHTFOOT", DezCharacter::eGroupRightFoot},
    {"PROPS", DezCharacter::eGroupProps}};

// Makes one pass over the scene's constraints and changes no link, so the order of the result
// follows the scene's source order.
std::vector<DezProperty> DezConstraintLinkProperties(DezScene& scene)
{
    std::vector<DezProperty> properties;
    const DezCriteria criteria = DezCriteria::ObjectType(DezConstraint::ClassId);
    for (int i = 0, n = scene.GetSrcObjectCount(criteria); i < n; ++i)
    {
        auto* constraint = static_cast<DezConstraint*>(scene.GetSrcObject(criteria, i));
        // Type and class must agree: a constraint that reports ePosition but is not a
        // DezConstraintPosition adds nothing.
        auto take = [&](const DezClassId& classId, const char* name) {
            if (constraint->GetClassId().Is(classId))
                properties.push_back(constraint->FindProperty(name));
        };
        switch (constraint->GetConstraintType())
        {
        case DezConstraint::ePosition:
            take(DezConstraintPosition::ClassId, "Constrained Object");
            break;
        case DezConstraint::eRotation:
            take(DezConstraintRotation::ClassId, "Constrained Object");
            break;
        case DezConstraint::eScale:
            take(DezConstraintScale::ClassId, "Constrained Object");
            break;
        case DezConstraint::eParent:
            take(DezConstraintParent::ClassId, "Constrained object (Child)");
            break;
        case DezConstraint::eSingleChainIK:
            // One constraint gives two entries here, and this order is the one callers get.
            take(DezConstraintSingleChainIK::ClassId, "First Joint");
            take(DezConstraintSingleChainIK::ClassId, "End Joint");
            break;
        case DezConstraint::eAim:
            take(DezConstraintAim::ClassId, "Constrained Object");
            break;
        default:
            break;
        }
    }
    // FindProperty's result was stored unchecked. Dropping the invalid ones here, with the order
    // kept, lets callers use each property without a test.
    std::erase_if(properties, [](const DezProperty& p) { return !p.IsValid(); });
    return properties;
}

std::vector<std::pair<DezProperty, DezObject*>> DezLinkConstrainedObjectsAsDestinations(DezScene& scene)
{
    std::vector<std::pair<DezProperty, DezObject*>> turned;
    // The list is complete before the first link is changed, so reconnecting cannot disturb the
    // walk over the scene's constraints.
    for (DezProperty& property : DezConstraintLinkProperties(scene))
    {
        // Only the first source counts. Without one the property keeps its destinations and is
        // left out of the result.
        DezObject* object = property.GetSrcObject(0);
        if (!object)
            continue;
        property.DisconnectSrcObject(object);
        // Earlier destinations must go before the object is connected; done afterwards, this would
        // remove the new link too.
        property.DisconnectAllDstObject();
        property.ConnectDstObject(object);
        // The pair keeps both ends of the turned link, which is what a caller needs to turn it
        // back.
        turned.emplace_back(property, object);
    }
    return turned;
}

} // namespace diviva
