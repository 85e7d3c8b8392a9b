// Binding operators: input resolution, the built-in functions forwards and
// backwards, chains of operators and the function registry.
#include "diviva/geometry/dezbindingoperator.h"

#include "diviva/geometry/dezimplementation.h"
#include "diviva/math/dezaxissystem.h"
#include "diviva/objects/dezdatatypes.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezsymbol.h"
#include "diviva/objects/deztypecopy.h"
#include "diviva/scenegraph/dezglobalsettings.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace diviva;

namespace
{

// Fixture with one manager, one implementation holding the operators, and one plain object whose
// properties serve as operator inputs. Each test gets fresh instances, so property names need to
// be distinct only within a test.
struct Operators : ::testing::Test
{
    Operators()
        : manager(DezManager::Create()), implementation(DezImplementation::Create(manager, "impl")),
          object(DezObject::Create(manager, "object"))
    {
    }
    // The manager is the only thing destroyed by hand; the objects made through it are not deleted
    // one by one.
    ~Operators() override { manager->Destroy(); }

    // The target is the name by which a "DezOperatorEntry" of another operator finds this one.
    // Operators that feed no other can share the default.
    DezBindingOperator* Op(const char* function, const char* target = "result")
    {
        return implementation->AddNewBindingOperator(target, function);
    }

    // A property of the object holding the value.
    template <class T> void Prop(const char* name, const DezDataType& type, const T& value)
    {
        DezProperty property = DezProperty::Create(object, type, name);
        property.Set(value);
    }

    // The input is the name the function asks for. What the source names depends on the type: a
    // property of the object, a constant of the implementation or the target of another operator.
    static void Bind(DezBindingOperator* op, const char* input, const char* source,
                     const char* type = "DezPropertyEntry")
    {
        DezBindingTableEntry& entry = op->AddNewEntry();
        entry.SetDestination(input);
        entry.SetSource(source);
        entry.SetEntryType(type, true);
    }

    // The result as a double (first component), or NaN when the evaluation failed.
    double Eval(DezBindingOperator* op, EDezType expected)
    {
        EDezType type = eDezUndefined;
        void* value = nullptr;
        const bool ok = op->Evaluate(object, &type, &value);
        // NaN marks failure because it equals nothing: an EXPECT_EQ on a failed evaluation fails
        // as well, and tests that expect failure ask isnan.
        double result = std::nan("");
        if (ok)
        {
            EXPECT_EQ(type, expected) << op->FunctionName.Get().Buffer();
            DezTypeCopy(&result, eDezDouble, value, type);
        }
        // The result must be released with the type it came with, and only after the conversion
        // above has read it. This also runs after a failed evaluation, which is why type and value
        // start as undefined and null.
        op->FreeEvaluationResult(type, value);
        return result;
    }

    DezManager* manager;
    DezImplementation* implementation;
    DezObject* object;
};

// A second function under a name that is already registered.
struct OtherAdd : DezBindingOperator::Function
{
    // Deliberately the name of a built-in function. Both directions return false, so this class
    // would be noticed if it ever took the built-in's place.
    static constexpr const char* FunctionName = "AddOp";
    bool Evaluate(const DezBindingOperator*, const DezObject*, EDezType*, void**) const override { return false; }
    bool ReverseEvaluate(const DezBindingOperator*, const DezObject*, const void*, void**, EDezType*, bool,
                         int) const override
    {
        return false;
    }
};

} // namespace

TEST_F(Operators, ArithmeticFunctions)
{
    Prop("two", DezIntDT, 2);
    Prop("half", DezDoubleDT, 0.5);
    Prop("ten", DezFloatDT, 10.0f);
    Prop("zero", DezIntDT, 0);
    Prop("straight", DezFloatDT, 180.0f);
    Prop("one", DezIntDT, 1);
    Prop("three", DezStringDT, DezString("3"));
    struct Case
    {
        const char* function;
        const char* x;
        const char* y;
        EDezType type;
        double expected;
    };
    // The arithmetic rows yield a float even from int and double inputs, while AssignOp keeps the
    // type of its input. One over zero is infinity, not a failure. The radian value is rounded to
    // float before it is widened, since the comparison is exact. The chooser turns 1 into 4 but
    // leaves 3 as it is, here read from a string property.
    const Case cases[] = {
        {"AddOp", "two", "half", eDezFloat, 2.5},
        {"SubstractOp", "two", "half", eDezFloat, 1.5},
        {"MultiplyOp", "ten", "half", eDezFloat, 5.0},
        {"PowerOp", "two", "ten", eDezFloat, 1024.0},
        {"OneOverXOp", "two", nullptr, eDezFloat, 0.5},
        {"OneOverXOp", "zero", nullptr, eDezFloat, std::numeric_limits<double>::infinity()},
        {"DegreeToRadian", "straight", nullptr, eDezFloat, double(float(M_PI))},
        {"SpotDistributionChooser", "one", nullptr, eDezInt, 4.0},
        {"SpotDistributionChooser", "three", nullptr, eDezInt, 3.0},
        {"AssignOp", "half", nullptr, eDezDouble, 0.5},
    };
    for (const Case& c : cases)
    {
        DezBindingOperator* op = Op(c.function);
        Bind(op, "X", c.x);
        // Functions of one input get no "Y" entry at all, which differs from an entry whose source
        // cannot be found.
        if (c.y)
            Bind(op, "Y", c.y);
        EXPECT_EQ(Eval(op, c.type), c.expected) << c.function << " " << c.x;
    }

    // Missing inputs, unknown functions and properties fail.
    DezBindingOperator* add = Op("AddOp");
    Bind(add, "X", "two");
    // The entry exists but its property does not, so the resolved "X" alone must not be enough for
    // a result.
    Bind(add, "Y", "missing");
    EXPECT_TRUE(std::isnan(Eval(add, eDezFloat)));
    // An unknown function name still gives an operator; the failure appears only on evaluation.
    DezBindingOperator* unknown = Op("NoSuchOp");
    Bind(unknown, "X", "two");
    EXPECT_TRUE(std::isnan(Eval(unknown, eDezFloat)));
    EDezType type;
    void* value;
    EXPECT_FALSE(add->Evaluate(nullptr, &type, &value));
}

TEST_F(Operators, ReverseEvaluationWritesTheInputs)
{
    Prop("angle", DezFloatDT, 0.0f);
    DezBindingOperator* op = Op("DegreeToRadian");
    Bind(op, "X", "angle");
    const float pi = float(M_PI);
    void* out = nullptr;
    EDezType type = eDezUndefined;
    // Asks which input gives pi radians. The flag set to true also writes the answer, 180 degrees,
    // into the bound property, which held 0 until now.
    ASSERT_TRUE(op->ReverseEvaluate(object, &pi, &out, &type, true, 0));
    EXPECT_EQ(type, eDezFloat);
    EXPECT_EQ(*static_cast<float*>(out), 180.0f);
    op->FreeEvaluationResult(type, out);
    EXPECT_EQ(object->FindProperty("angle").Get<float>(), 180.0f);
    // Evaluating forwards from the written property must return the very float that went in.
    EXPECT_EQ(Eval(op, eDezFloat), double(pi));

    // The switch finds the case whose value equals the input.
    Prop("c0", DezFloatDT, 0.5f);
    Prop("c1", DezFloatDT, 1.5f);
    Prop("c2", DezFloatDT, 2.5f);
    Prop("which", DezIntDT, 0);
    DezBindingOperator* choice = Op("SwitchOperator");
    Bind(choice, "switch", "which");
    Bind(choice, "case_0", "c0");
    Bind(choice, "case_1", "c1");
    Bind(choice, "case_2", "c2");
    const float wanted = 2.5f;
    // 2.5 equals the value of "c2", bound as case_2, so the answer is the case number 2. It comes
    // back as an int, unlike the float result above, and is written to "which".
    ASSERT_TRUE(choice->ReverseEvaluate(object, &wanted, &out, &type, true, 0));
    EXPECT_EQ(*static_cast<int*>(out), 2);
    choice->FreeEvaluationResult(type, out);
    EXPECT_EQ(object->FindProperty("which").Get<int>(), 2);
    EXPECT_FALSE(Op("AddOp")->ReverseEvaluate(object, &wanted, &out, &type, false, 0));
}

TEST_F(Operators, SwitchAndConditionalChoose)
{
    Prop("two", DezIntDT, 2);
    Prop("five", DezIntDT, 5);
    Prop("text", DezStringDT, DezString("2"));
    Prop("first", DezDoubleDT, 10.0);
    Prop("second", DezDoubleDT, 20.0);
    Prop("fallback", DezDoubleDT, 99.0);
    Prop("off", DezFloatDT, 0.0f);
    Prop("nan", DezFloatDT, std::numeric_limits<float>::quiet_NaN());
    struct Case
    {
        const char* function;
        const char* selector;
        double expected;
    };
    // Selector 2 picks case_2 (20), also when it is read from the text "2"; 5 has no case and
    // falls to the default (99). For the conditional, 0 takes ifFalse (99) and NaN counts as true
    // (10). A missing predicate fails the evaluation instead of choosing ifFalse.
    const Case cases[] = {
        {"SwitchOperator", "two", 20.0},         {"SwitchOperator", "five", 99.0},
        {"SwitchOperator", "text", 20.0},        {"ConditionalOperator", "off", 99.0},
        {"ConditionalOperator", "nan", 10.0},    {"ConditionalOperator", "missing", std::nan("")},
    };
    for (const Case& c : cases)
    {
        DezBindingOperator* op = Op(c.function);
        const bool isSwitch = std::string(c.function) == "SwitchOperator";
        Bind(op, isSwitch ? "switch" : "predicate", c.selector);
        // "first" is case_1, which no switch row selects, so a result of 10 there would reveal a
        // lookup that is off by one.
        Bind(op, isSwitch ? "case_1" : "ifTrue", "first");
        if (isSwitch)
            Bind(op, "case_2", "second");
        Bind(op, isSwitch ? "default" : "ifFalse", "fallback");
        // The result has the type of the chosen property, a double, whatever the type of the
        // selector.
        const double result = Eval(op, eDezDouble);
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(result)) << c.selector;
        else
            EXPECT_EQ(result, c.expected) << c.function << " " << c.selector;
    }
}

TEST_F(Operators, SphericalAndSceneUp)
{
    struct Case
    {
        float phi;
        bool yUp;
        DezDouble3 expected;
    };
    // With rho 1 and theta 0, phi is the angle from the up axis. A quarter turn ends on X under
    // either setting; phi 0 stays on the up axis, which is Y with the flag set and Z without it.
    const Case cases[] = {
        {float(M_PI / 2), true, DezDouble3(1, 0, 0)},
        {float(M_PI / 2), false, DezDouble3(1, 0, 0)},
        {0.0f, true, DezDouble3(0, 1, 0)},
        {0.0f, false, DezDouble3(0, 0, 1)},
    };
    Prop("rho", DezFloatDT, 1.0f);
    Prop("theta", DezFloatDT, 0.0f);
    Prop("phi", DezFloatDT, 0.0f);
    Prop("up", DezBoolDT, false);
    for (const Case& c : cases)
    {
        // The properties are shared by all rows, so they are updated before each evaluation.
        object->FindProperty("phi").Set(c.phi);
        object->FindProperty("up").Set(c.yUp);
        DezBindingOperator* op = Op("SphericalToCartesian");
        for (const char* input : {"rho", "theta", "phi"})
            Bind(op, input, input);
        Bind(op, "YUp", "up");
        EDezType type;
        void* value = nullptr;
        ASSERT_TRUE(op->Evaluate(object, &type, &value));
        ASSERT_EQ(type, eDezDouble3);
        const DezDouble3& v = *static_cast<DezDouble3*>(value);
        // A tolerance is needed because pi / 2 rounded to float has a cosine of about -4e-8, not
        // 0.
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(v[i], c.expected[i], 1e-6) << c.phi << " " << c.yUp;
        op->FreeEvaluationResult(type, value);
    }

    DezBindingOperator* up = Op("IsSceneYUp");
    // The object belongs to no scene yet, so there are no settings to ask and the evaluation
    // fails. Connecting it to the scene below makes the same operator work.
    EXPECT_TRUE(std::isnan(Eval(up, eDezBool)));
    DezScene* scene = DezScene::Create(manager, "scene");
    scene->ConnectSrcObject(object);
    // The X-up system also expects 1: of these three, only Z up gives 0.
    const std::pair<DezAxisSystem, double> systems[] = {
        {DezAxisSystem::MayaZUp, 0.0},
        {DezAxisSystem(DezAxisSystem::eXAxis, DezAxisSystem::eParityOdd, DezAxisSystem::eRightHanded), 1.0},
        {DezAxisSystem::MayaYUp, 1.0},
    };
    for (const auto& [system, expected] : systems)
    {
        // The operator is reused while the settings change, so it has to read the axis system at
        // each evaluation.
        scene->GetGlobalSettings()->SetAxisSystem(system);
        EXPECT_EQ(Eval(up, eDezBool), expected);
    }
}

TEST_F(Operators, ChainsConstantsAndCycles)
{
    DezProperty constants = implementation->GetConstants();
    ASSERT_TRUE(constants.IsValid());
    // Constants are child properties of the implementation's constants property, and a
    // "DezConstantEntry" finds them there by name. The object has no "k", so the entry type
    // decides whether the lookup succeeds.
    DezProperty::Create(constants, DezDoubleDT, "k").Set(4.0);
    Prop("x", DezDoubleDT, 1.5);
    DezBindingOperator* sum = Op("AddOp", "sum");
    Bind(sum, "X", "x");
    Bind(sum, "Y", "k", "DezConstantEntry");
    DezBindingOperator* assign = Op("AssignOp");
    Bind(assign, "X", "sum", "DezOperatorEntry");
    // The constant 4 plus 1.5 gives 5.5. The type is float although both numbers are doubles,
    // because AssignOp passes on what AddOp produced.
    EXPECT_EQ(Eval(assign, eDezFloat), 5.5);

    // Operators that feed each other in a circle fail instead of recursing forever.
    DezBindingOperator* ping = Op("AssignOp", "ping");
    DezBindingOperator* pong = Op("AssignOp", "pong");
    Bind(ping, "X", "pong", "DezOperatorEntry");
    Bind(pong, "X", "ping", "DezOperatorEntry");
    EXPECT_TRUE(std::isnan(Eval(ping, eDezFloat)));

    // Without an implementation an operator entry leads nowhere.
    DezBindingOperator* loose = DezBindingOperator::Create(manager, "loose");
    // Created directly rather than by AddNewBindingOperator, so the function name has to be set by
    // hand.
    loose->FunctionName.Set(DezString("AssignOp"));
    // An operator with the target "sum" does exist in the fixture's implementation; the lookup
    // fails because this operator is not part of it.
    Bind(loose, "X", "sum", "DezOperatorEntry");
    EXPECT_TRUE(std::isnan(Eval(loose, eDezFloat)));
}

TEST_F(Operators, RegistryKeepsTheFirstCreator)
{
    const DezBindingOperator::FunctionCreator<OtherAdd> other;
    const DezBindingOperator::FunctionCreatorBase* first = DezBindingOperator::FunctionRegistry::Find("AddOp");
    // Must stop the test on null: otherwise the comparison after the second registration could
    // pass with two null pointers.
    ASSERT_NE(first, nullptr);
    // Registering a taken name changes nothing, which the comparison of creator pointers shows.
    DezBindingOperator::FunctionRegistry::RegisterFunctionCreator(other);
    EXPECT_EQ(DezBindingOperator::FunctionRegistry::Find("AddOp"), first);
    DezBindingOperator::UnregisterFunctions();
    EXPECT_EQ(DezBindingOperator::FunctionRegistry::Find("AddOp"), nullptr);
    // The registry is reached through static functions and outlives the fixture, so the built-ins
    // must be put back for later tests. The check before this is an EXPECT, so the line runs even
    // when that check fails.
    DezBindingOperator::RegisterFunctions();
}

TEST_F(Operators, VectorsMatricesDistancesSymbolsAndNodes)
{
    Prop("t", DezDouble3DT, DezDouble3(1, 2, 3));
    Prop("r", DezDouble3DT, DezDouble3(180, 90, 0));
    Prop("s", DezFloatDT, 2.0f);
    Prop("length", DezDistanceDT, DezDistance(2.0f, "cm"));
    Prop("uv", DezStringDT, DezString("UVChannel_1"));
    Prop("at", DezDouble3DT, DezDouble3());
    DezNode* node = DezNode::Create(manager, "node");
    node->LclTranslation.Set(DezDouble3(4, 5, 6));
    node->LclRotation.Set(DezDouble3(0, 0, 30));
    // The node functions follow this connection from the property to the node. They are expected
    // to return the node's translation and rotation, not the value stored in "at".
    object->FindProperty("at").ConnectSrcObject(node);

    struct Case
    {
        const char* function;
        std::initializer_list<std::pair<const char*, const char*>> inputs;
        EDezType type;
        std::vector<double> expected;
    };
    // The scalar "s" of 2 is expected to act as a uniform scale, hence the three equal factors.
    const DezAMatrix trs(DezVector4(1, 2, 3), DezVector4(180, 90, 0), DezVector4(2, 2, 2));
    // The cast allows the matrix's conversion to a pointer to its 16 doubles, which are only read
    // here.
    const double* m = const_cast<DezAMatrix&>(trs);
    // The distance row works in metres: 2 cm is 0.02 m, times 2 gives 0.04. The symbol row expects
    // the same ID that a DezSymbol built from the same text and "UVMapName" reports.
    const Case cases[] = {
        {"TRSToMatrix", {{"T", "t"}, {"R", "r"}, {"S", "s"}}, eDezDouble4x4, std::vector<double>(m, m + 16)},
        {"VectorDegreeToVectorRadian", {{"X", "r"}}, eDezDouble3, {M_PI, M_PI / 2, 0}},
        {"MultiplyDistOp", {{"X", "length"}, {"Y", "s"}}, eDezFloat, {double(2.0f * 0.02f)}},
        {"SymbolIDOp", {{"StringEntry", "uv"}}, eDezInt, {double(DezSymbol("UVChannel_1", "UVMapName").GetID())}},
        {"NodePosition", {{"NodePosition", "at"}}, eDezDouble4, {4, 5, 6}},
        {"NodeDirection", {{"NodeDirection", "at"}}, eDezDouble4, {0, 0, 30}},
    };
    for (const Case& c : cases)
    {
        DezBindingOperator* op = Op(c.function);
        for (auto [input, source] : c.inputs)
            Bind(op, input, source);
        EDezType type = eDezUndefined;
        void* value = nullptr;
        ASSERT_TRUE(op->Evaluate(object, &type, &value)) << c.function;
        EXPECT_EQ(type, c.type) << c.function;
        const auto* numbers = static_cast<const double*>(value);
        // Only the listed components are compared, so the fourth one of the eDezDouble4 results is
        // left unchecked.
        for (size_t i = 0; i < c.expected.size(); ++i)
        {
            // The pointer must be read as the reported type. Float and int results are single
            // values; the other types in this table are laid out as doubles.
            const double actual = type == eDezFloat ? double(*static_cast<float*>(value))
                                  : type == eDezInt ? double(*static_cast<int*>(value))
                                                    : numbers[i];
            EXPECT_NEAR(actual, c.expected[i], 1e-6) << c.function << " " << i;
        }
        op->FreeEvaluationResult(type, value);
    }

    // Backwards: a length in metres gives the factor in the unit of "X" and writes it.
    DezBindingOperator* dist = Op("MultiplyDistOp");
    Bind(dist, "X", "length");
    Bind(dist, "Y", "s");
    const float metres = 0.5f;
    void* out = nullptr;
    EDezType type = eDezUndefined;
    // Solving for input 1, 0.5 m divided by one centimetre gives a factor of 50.
    ASSERT_TRUE(dist->ReverseEvaluate(object, &metres, &out, &type, true, 1));
    EXPECT_EQ(type, eDezFloat);
    EXPECT_NEAR(*static_cast<float*>(out), 50.0f, 1e-4);
    dist->FreeEvaluationResult(type, out);
    // The write puts the whole amount into the distance and resets the factor to 1, so 50 cm times
    // 1 is again 0.5 m.
    EXPECT_EQ(object->FindProperty("s").Get<float>(), 1.0f);
    EXPECT_NEAR(object->FindProperty("length").Get<DezDistance>().value(), 50.0f, 1e-4);
    EXPECT_TRUE(dist->ReverseEvaluate(object, &metres, &out, &type, false, 7));
}
