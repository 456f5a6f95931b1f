/*
 * Tests reference counting, interface queries and aggregation in CUnknown, together with the
 * ComPtr that holds such objects. Two small classes serve as subjects: CCounterThing can stand
 * alone or be aggregated, and COuterThing creates one and offers its interface as its own. Both
 * add to an int that belongs to the test when they are destroyed, so a test can tell too early,
 * too late and repeated destruction apart. That int must outlive the object.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/com/ComPtr.h"

namespace {

// {A0E3C5B1-0F1D-4E55-8C3A-1D2E3F405161}
constexpr IID IID_ICounterThing{0xA0E3C5B1, 0x0F1D, 0x4E55, {0x8C, 0x3A, 0x1D, 0x2E, 0x3F, 0x40, 0x51, 0x61}};
// {A0E3C5B2-0F1D-4E55-8C3A-1D2E3F405161}
constexpr IID IID_IOuterThing{0xA0E3C5B2, 0x0F1D, 0x4E55, {0x8C, 0x3A, 0x1D, 0x2E, 0x3F, 0x40, 0x51, 0x61}};

struct ICounterThing : IUnknown {
    KAVRO_IID(IID_ICounterThing);
    virtual int Value() = 0;

protected:
    // Protected and not virtual, so nobody can delete an object through the interface. Its life
    // ends through Release alone.
    ~ICounterThing() = default;
};

struct IOuterThing : IUnknown {
    KAVRO_IID(IID_IOuterThing);
    virtual int Twice() = 0;

protected:
    ~IOuterThing() = default;
};

// Counts destructions so that a test can see exactly when (and how often) an object died.
class CCounterThing : public ICounterThing, public CUnknown {
public:
    CCounterThing(IUnknown* outer, int* destroyed, bool touchSelfInDestructor = false)
        : CUnknown(outer), destroyed_(destroyed), touchSelf_(touchSelfInDestructor) {}
    ~CCounterThing() override {
        // At this point the count has already dropped to zero. Raising it to one and releasing it
        // brings it to zero again, which must not start a second deletion.
        if (touchSelf_) {
            // What a destructor that calls a helper taking a ComPtr to itself does.
            nonDelegatingAddRef();
            nonDelegatingRelease();
        }
        ++*destroyed_;
    }
    KAVRO_DECLARE_IUNKNOWN
    HRESULT nonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        // The object has several base classes, and ppv is untyped. The cast picks the
        // ICounterThing part before the type is lost, since a caller will use the pointer as
        // exactly that.
        if (riid == IID_ICounterThing) return getInterface(static_cast<ICounterThing*>(this), ppv);
        return CUnknown::nonDelegatingQueryInterface(riid, ppv);
    }
    int Value() override { return 42; }

private:
    int* destroyed_;
    bool touchSelf_;
};

// An outer object that aggregates a CCounterThing and exposes its ICounterThing as its own.
class COuterThing : public IOuterThing, public CUnknown {
public:
    COuterThing(int* outerDestroyed, int* innerDestroyed) : CUnknown(nullptr), destroyed_(outerDestroyed) {
        // The inner object is owned through its non-delegating IUnknown; its interface
        // methods count on us.
        auto* inner = new CCounterThing(nonDelegatingUnknown(), innerDestroyed);
        // The plain IUnknown of the inner object would count on the outer one, so holding that
        // would make the outer object keep itself alive.
        inner_ = inner->nonDelegatingUnknown();
    }
    // The body runs before the members are destroyed, so the outer object is counted first, and
    // then inner_ lets go of the inner one.
    ~COuterThing() override { ++*destroyed_; }
    KAVRO_DECLARE_IUNKNOWN
    HRESULT nonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IOuterThing) return getInterface(static_cast<IOuterThing*>(this), ppv);
        // Goes to the inner object's non-delegating IUnknown, which answers for itself. A
        // delegating one would send the question back here without end. The pointer returned still
        // counts on this outer object.
        if (riid == IID_ICounterThing) return inner_->QueryInterface(riid, ppv);
        return CUnknown::nonDelegatingQueryInterface(riid, ppv);
    }
    int Twice() override { return 2; }

private:
    int* destroyed_;
    ComPtr<IUnknown> inner_;
};

ComPtr<ICounterThing> makeThing(int* destroyed, bool touchSelf = false) {
    return ComPtr<ICounterThing>(new CCounterThing(nullptr, destroyed, touchSelf));
}

TEST(CUnknownTest, CountsReferencesAndDiesAtZero) {
    int destroyed = 0;
    // The counter is shared by all CUnknown objects in the process, so the tests compare with a
    // starting value and do not assume zero.
    const long before = CUnknown::liveObjects();
    {
        ComPtr<ICounterThing> p = makeThing(&destroyed);
        EXPECT_EQ(CUnknown::liveObjects(), before + 1);
        // The smart pointer already holds one reference, so the first AddRef gives 2. Two releases
        // bring the count back to 1, and the end of the block drops the last.
        EXPECT_EQ(p->AddRef(), 2u);
        EXPECT_EQ(p->AddRef(), 3u);
        EXPECT_EQ(p->Release(), 2u);
        EXPECT_EQ(p->Release(), 1u);
        EXPECT_EQ(destroyed, 0);
    }
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(CUnknown::liveObjects(), before);
}

TEST(CUnknownTest, DestructorTouchingItsOwnCountDeletesOnce) {
    int destroyed = 0;
    makeThing(&destroyed, true).reset();
    EXPECT_EQ(destroyed, 1);
}

TEST(CUnknownTest, QueryInterfaceAnswersOnlyWhatTheObjectImplements) {
    int destroyed = 0;
    ComPtr<ICounterThing> p = makeThing(&destroyed);
    // Starts as a non-null value so that the check below proves a failed query clears the pointer
    // and does not just leave it alone.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(p->QueryInterface(IID_IOuterThing, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(p->QueryInterface(IID_IUnknown, nullptr), E_POINTER);

    ComPtr<IUnknown> unk;
    ASSERT_EQ(p->QueryInterface(IID_IUnknown, unk.putVoid()), S_OK);
    // The interface has no refCount, so the test casts down to the class. This is valid because
    // makeThing created exactly that type.
    auto* object = static_cast<CCounterThing*>(p.get());
    EXPECT_EQ(unk.get(), object->nonDelegatingUnknown());
    EXPECT_EQ(object->refCount(), 2u);
    unk.reset();
    EXPECT_EQ(object->refCount(), 1u);
}

TEST(CUnknownTest, CountIsExactUnderConcurrentAddRefRelease) {
    int destroyed = 0;
    ComPtr<ICounterThing> p = makeThing(&destroyed);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            // The pointer p keeps its own reference throughout, so the count cannot reach zero
            // during the 4 * 20000 pairs. A lost update would show as a final count other than 1.
            for (int i = 0; i < 20000; ++i) {
                p->AddRef();
                p->Release();
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(static_cast<CCounterThing*>(p.get())->refCount(), 1u);
    EXPECT_EQ(destroyed, 0);
}

TEST(CUnknownTest, AggregatedObjectLivesAndAnswersThroughItsOuterObject) {
    int outerDestroyed = 0, innerDestroyed = 0;
    const long before = CUnknown::liveObjects();
    {
        ComPtr<IOuterThing> outer(new COuterThing(&outerDestroyed, &innerDestroyed));
        // Two more objects, because the inner one counts as a live object of its own.
        EXPECT_EQ(CUnknown::liveObjects(), before + 2);
        auto* outerObject = static_cast<COuterThing*>(outer.get());

        ComPtr<ICounterThing> inner = outer.as<ICounterThing>();
        ASSERT_TRUE(inner);
        EXPECT_EQ(inner->Value(), 42);
        // The inner interface counts on the outer object...
        EXPECT_EQ(outerObject->refCount(), 2u);
        // ...answers the outer identity and the outer interfaces...
        EXPECT_TRUE(isSameObject(inner.get(), outer.get()));
        ComPtr<IOuterThing> back = inner.as<IOuterThing>();
        ASSERT_TRUE(back);
        EXPECT_EQ(back.get(), outer.get());
        // ...and keeps the whole aggregate alive after the first pointer is gone.
        outer.reset();
        back.reset();
        // Now inner is the last pointer left, and it alone holds the outer object, which in turn
        // owns the inner one.
        EXPECT_EQ(outerDestroyed, 0);
        EXPECT_EQ(inner->Value(), 42);
    }
    EXPECT_EQ(outerDestroyed, 1);
    EXPECT_EQ(innerDestroyed, 1);
    EXPECT_EQ(CUnknown::liveObjects(), before);
}

// One object can be reached through different interface pointers, so identity has to be decided by
// its IUnknown. Two nulls count as the same, and a null never matches an object.
TEST(IsSameObjectTest, ComparesIdentitiesNotPointers) {
    int destroyed = 0;
    ComPtr<ICounterThing> a = makeThing(&destroyed);
    ComPtr<ICounterThing> b = makeThing(&destroyed);
    ComPtr<IUnknown> aUnknown = a.as<IUnknown>();
    EXPECT_TRUE(isSameObject(a.get(), aUnknown.get()));
    EXPECT_FALSE(isSameObject(a.get(), b.get()));
    EXPECT_FALSE(isSameObject(a.get(), nullptr));
    EXPECT_FALSE(isSameObject(nullptr, b.get()));
    EXPECT_TRUE(isSameObject(nullptr, nullptr));
}

TEST(ComPtrTest, CopyMoveAttachAndPutKeepTheCountRight) {
    int destroyed = 0;
    ComPtr<ICounterThing> a = makeThing(&destroyed);
    auto* object = static_cast<CCounterThing*>(a.get());
    {
        ComPtr<ICounterThing> copy = a;
        EXPECT_EQ(object->refCount(), 2u);
        ComPtr<ICounterThing> moved = std::move(copy);
        // A move hands the reference over, so the count stays at 2 and the source is left empty.
        // The converting copy below adds one of its own.
        EXPECT_EQ(object->refCount(), 2u);
        EXPECT_FALSE(copy);
        ComPtr<IUnknown> base = moved;  // converting copy
        EXPECT_EQ(object->refCount(), 3u);
    }
    EXPECT_EQ(object->refCount(), 1u);

    a->AddRef();  // a reference handed over, as an out parameter does
    {
        ComPtr<ICounterThing> adopted = ComPtr<ICounterThing>::attach(a.get());
        // Still 2 and not 3: attach takes over the reference added by hand without adding another,
        // and gives it back at the end of the block.
        EXPECT_EQ(object->refCount(), 2u);
    }
    EXPECT_EQ(object->refCount(), 1u);

    ComPtr<ICounterThing> out = a;
    ASSERT_EQ(object->refCount(), 2u);
    ICounterThing** slot = out.put();  // releases what out held
    EXPECT_EQ(*slot, nullptr);
    EXPECT_EQ(object->refCount(), 1u);

    ComPtr<IOuterThing> none;
    EXPECT_EQ(a.as(none), E_NOINTERFACE);
    EXPECT_FALSE(none);
    // By now out was emptied by put and none never received anything, so a holds the last
    // reference and clearing it destroys the object.
    a = nullptr;
    EXPECT_EQ(destroyed, 1);
}

}  // namespace
