// Emblor through its binary interface, loaded the way the program loads it.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "branding/component_library.h"
#include "branding_fixture.h"

namespace quillon::testing {
namespace {

using component::ComponentLibrary;
using component::Ref;

// An address no object has, to see that a failing call clears its result.
void* const kStale = reinterpret_cast<void*>(0x1);

// Fixture that opens the Emblor library for each test and afterwards checks that the test gave
// back everything it took. Every test must therefore release each object and lock it acquires.
class EmblorComponentTest : public BrandingTest {
  protected:
    void SetUp() override {
        // Because the ASSERT sits in SetUp, the test body is skipped when opening fails. TearDown
        // still runs, which is why it checks library_ for null.
        library_ = open(kEmblor);
        ASSERT_TRUE(library_);
    }

    void TearDown() override {
        if (library_) {
            // A leaked reference or lock from any test fails the check here, not in the test that
            // leaked it.
            EXPECT_TRUE(library_->can_unload_now()) << "an object or lock outlived its test";
        }
    }

    // Fetches Class1's factory through the library's class-object entry. On failure the
    // expectation records the error and the returned Ref stays empty, so callers check it before
    // use.
    Ref<EmblorClassFactory> factory() const {
        Ref<EmblorClassFactory> made;
        EXPECT_EQ(library_->get_class_object(kClass1Id, kClassFactoryId, made.out()), EMBLOR_S_OK);
        return made;
    }

    // Creates the instance with no outer object. The factory Ref goes out of scope on return, so
    // the caller holds only the instance.
    Ref<EmblorClass1> instance() const {
        Ref<EmblorClassFactory> maker = factory();
        Ref<EmblorClass1> made;
        if (maker) {
            EXPECT_EQ(
                maker->vtbl->CreateInstance(maker.get(), nullptr, &kClass1InterfaceId, made.out()),
                EMBLOR_S_OK);
        }
        return made;
    }

    static Ref<EmblorPicture> logo_of(EmblorClass1* object) {
        Ref<EmblorPicture> logo;
        // GetCpLogo fills a picture pointer, so the Ref's out slot is cast to that pointer type.
        EXPECT_EQ(object->vtbl->GetCpLogo(object, reinterpret_cast<EmblorPicture**>(logo.out())),
                  EMBLOR_S_OK);
        return logo;
    }

    // Calls a text getter and checks the string's count and terminating zero.
    std::u16string text(EmblorClass1* object,
                        EmblorResult (*getter)(EmblorClass1*, EmblorString*)) const {
        // Starting from null lets a getter that reports success without writing be caught below.
        EmblorString result = nullptr;
        EXPECT_EQ(getter(object, &result), EMBLOR_S_OK);
        if (result == nullptr) {
            ADD_FAILURE() << "no string";
            return {};
        }
        // The length comes from the library's own EmblorStringLength, looked up by name. The
        // stored count is then checked against the terminator placed right after it. For example,
        // a 24-character name needs u'\0' at index 24.
        const auto length =
            reinterpret_cast<EmblorStringLengthFn>(library_->symbol("EmblorStringLength"))(result);
        EXPECT_EQ(result[length], u'\0');
        const std::u16string taken = library_->take_string(result);
        // The converted text must have exactly the stored count of characters.
        EXPECT_EQ(taken.size(), length);
        return taken;
    }

    std::unique_ptr<ComponentLibrary> library_;
};

// create loads its own library through the registry, separate from library_. Its unload state is
// therefore read from created.library.
TEST_F(EmblorComponentTest, CreatedByIdentifierGivesEveryValueAndLetsGoOfEverything) {
    auto created =
        component::create<EmblorClass1>(registry(), kClass1Id, kClass1InterfaceId, kEmblor);
    ASSERT_TRUE(created.object) << created.error;
    EXPECT_EQ(created.library->path(), kEmblor);
    EmblorClass1* object = created.object.get();
    EXPECT_FALSE(created.library->can_unload_now());

    EXPECT_EQ(text(object, object->vtbl->GetCpName), u"Quillon Data Acquisition");
    EXPECT_EQ(text(object, object->vtbl->GetCpCopyRt),
              u"Copyright \u00A9 2025 The Quillon developers");
    EXPECT_EQ(text(object, object->vtbl->GetCpURL), u"quillon.example.org");
    EXPECT_EQ(text(object, object->vtbl->GetCpURLLink), u"https://quillon.example.org/");

    // "CPICON": 32 x 32 with a palette of 256 colours, transparent outside the badge.
    Ref<EmblorPicture> logo = logo_of(object);
    ASSERT_TRUE(logo);
    std::int32_t width = 0;
    std::int32_t height = 0;
    // ASSERT, not EXPECT, because the palette and pixel reads below assume a 32-wide grid.
    ASSERT_EQ(logo->vtbl->GetSize(logo.get(), &width, &height), EMBLOR_S_OK);
    EXPECT_EQ(width, 32);
    EXPECT_EQ(height, 32);
    std::array<std::uint32_t, 256> palette{};
    std::uint32_t colours = 0;
    ASSERT_EQ(logo->vtbl->GetPalette(logo.get(), palette.data(), 256, &colours), EMBLOR_S_OK);
    EXPECT_EQ(colours, 256u);
    std::vector<std::uint8_t> pixels(32 * 32);
    ASSERT_EQ(logo->vtbl->GetPixels(logo.get(), pixels.data(), 32 * 32), EMBLOR_S_OK);
    // A pixel's alpha is the top byte of the palette entry it indexes. An entry whose top byte is
    // 0xFF is fully opaque.
    const auto alpha = [&](int x, int y) { return palette[pixels[y * 32 + x]] >> 24; };
    for (auto [x, y] : std::array<std::pair<int, int>, 4>{{{0, 0}, {31, 0}, {0, 31}, {31, 31}}}) {
        EXPECT_EQ(alpha(x, y), 0u) << x << "," << y;
    }
    EXPECT_EQ(alpha(16, 16), 0xFFu);
    // More than 64 distinct palette indices rules out a flat or few-colour image.
    EXPECT_GT(std::set<std::uint8_t>(pixels.begin(), pixels.end()).size(), 64u)
        << "a picture of many colours";

    // The picture goes first, and the instance must still keep the library loaded after that. Only
    // releasing the instance as well allows unloading.
    EXPECT_EQ(logo.release(), 0u);
    EXPECT_FALSE(created.library->can_unload_now()) << "the instance is still held";
    EXPECT_EQ(created.object.release(), 0u);
    EXPECT_TRUE(created.library->can_unload_now());
}

TEST_F(EmblorComponentTest, FactoriesAndLocksKeepTheLibraryLoadedUntilLetGo) {
    Ref<EmblorClassFactory> maker = factory();
    ASSERT_TRUE(maker);
    EXPECT_FALSE(library_->can_unload_now());
    // maker holds the only reference, so AddRef reports 2 and the matching Release reports 1.
    EXPECT_EQ(maker->vtbl->AddRef(maker.get()), 2u);
    EXPECT_EQ(maker->vtbl->Release(maker.get()), 1u);

    // The lock belongs to the library, not to this factory, so it keeps the library loaded after
    // the factory's last reference is gone.
    EXPECT_EQ(maker->vtbl->LockServer(maker.get(), 1), EMBLOR_S_OK);
    EXPECT_EQ(maker.release(), 0u);
    EXPECT_FALSE(library_->can_unload_now()) << "the lock outlives the factory";

    Ref<EmblorClassFactory> again = factory();
    // A second factory can undo the lock taken through the first. A further unlock, with no lock
    // left, must fail rather than drive the count below zero.
    EXPECT_EQ(again->vtbl->LockServer(again.get(), 0), EMBLOR_S_OK);
    EXPECT_EQ(again->vtbl->LockServer(again.get(), 0), EMBLOR_E_FAIL) << "no lock is left";
    EXPECT_EQ(again.release(), 0u);
    EXPECT_TRUE(library_->can_unload_now());
}

TEST_F(EmblorComponentTest, ObjectsAnswerOnlyForTheirOwnInterfaces) {
    Ref<EmblorClass1> object = instance();
    ASSERT_TRUE(object);
    Ref<EmblorPicture> logo = logo_of(object.get());
    ASSERT_TRUE(logo);
    Ref<EmblorClassFactory> maker = factory();

    // Wraps each object's own QueryInterface so that cases with different interface types share
    // one callable type.
    const auto query = [](auto* iface) {
        return [iface](const EmblorGuid& iid, void** out) {
            return iface->vtbl->QueryInterface(iface, &iid, out);
        };
    };
    struct Case {
        const char* what;
        std::function<EmblorResult(const EmblorGuid&, void**)> query;
        void* self;
        EmblorGuid iid;
        bool answers;
    };
    const Case cases[] = {
        {"instance as unknown", query(object.get()), object.get(), kUnknownId, true},
        {"instance as _Class1", query(object.get()), object.get(), kClass1InterfaceId, true},
        {"instance as factory", query(object.get()), object.get(), kClassFactoryId, false},
        {"instance as picture", query(object.get()), object.get(), kPictureId, false},
        {"picture as unknown", query(logo.get()), logo.get(), kUnknownId, true},
        {"picture as picture", query(logo.get()), logo.get(), kPictureId, true},
        {"picture as _Class1", query(logo.get()), logo.get(), kClass1InterfaceId, false},
        {"factory as factory", query(maker.get()), maker.get(), kClassFactoryId, true},
        {"factory as _Class1", query(maker.get()), maker.get(), kClass1InterfaceId, false},
        {"factory as the class id", query(maker.get()), maker.get(), kClass1Id, false},
    };
    for (const Case& c : cases) {
        // Presetting kStale lets a refusing call that leaves out untouched fail the nullptr check.
        void* out = kStale;
        const EmblorResult result = c.query(c.iid, &out);
        if (c.answers) {
            EXPECT_EQ(result, EMBLOR_S_OK) << c.what;
            // An accepted query must return the queried object itself, so pointers compare
            // directly.
            EXPECT_EQ(out, c.self) << c.what;
            // The answer is a reference of its own: two are held now.
            auto* unknown = static_cast<EmblorUnknown*>(out);
            // The query's extra reference is dropped at once, leaving the Ref's. This keeps the
            // final releases below at zero.
            EXPECT_EQ(unknown->vtbl->Release(unknown), 1u) << c.what;
        } else {
            EXPECT_EQ(result, EMBLOR_E_NOINTERFACE) << c.what;
            EXPECT_EQ(out, nullptr) << c.what;
        }
    }
    EXPECT_EQ(maker.release(), 0u);
    EXPECT_EQ(logo.release(), 0u);
    EXPECT_EQ(object.release(), 0u);
}

TEST_F(EmblorComponentTest, RefusesWhatItCannotServeAndCreatesNothingThen) {
    // Calls DllGetClassObject directly, bypassing the library wrapper, so that raw error codes and
    // null arguments reach it.
    const auto get_class_object = [&](const EmblorGuid* clsid, const EmblorGuid* iid, void** out) {
        return reinterpret_cast<EmblorGetClassObjectFn>(library_->symbol("DllGetClassObject"))(
            clsid, iid, out);
    };
    // An interface id used as a class the library does not serve.
    const EmblorGuid other_class = kPictureId;
    void* out = kStale;
    EXPECT_EQ(get_class_object(&other_class, &kClassFactoryId, &out), EMBLOR_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(out, nullptr);
    out = kStale;
    // A served class asked for a non-factory interface is refused with NOINTERFACE, not
    // CLASSNOTAVAILABLE.
    EXPECT_EQ(get_class_object(&kClass1Id, &kClass1InterfaceId, &out), EMBLOR_E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(get_class_object(&kClass1Id, &kClassFactoryId, nullptr), EMBLOR_E_POINTER);
    EXPECT_EQ(get_class_object(nullptr, &kClassFactoryId, &out), EMBLOR_E_POINTER);

    Ref<EmblorClassFactory> maker = factory();
    ASSERT_TRUE(maker);
    // Any non-null outer requests aggregation. The live factory simply serves as that outer
    // pointer.
    EmblorUnknown* outer = reinterpret_cast<EmblorUnknown*>(maker.get());
    out = kStale;
    EXPECT_EQ(maker->vtbl->CreateInstance(maker.get(), outer, &kClass1InterfaceId, &out),
              EMBLOR_E_NOAGGREGATION);
    EXPECT_EQ(out, nullptr);
    out = kStale;
    EXPECT_EQ(maker->vtbl->CreateInstance(maker.get(), nullptr, &kPictureId, &out),
              EMBLOR_E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    // A null out pointer is refused before anything is created, so TearDown would catch a leak
    // here.
    EXPECT_EQ(maker->vtbl->CreateInstance(maker.get(), nullptr, &kClass1InterfaceId, nullptr),
              EMBLOR_E_POINTER);
    EXPECT_EQ(maker.release(), 0u);

    Ref<EmblorClass1> object = instance();
    ASSERT_TRUE(object);
    EXPECT_EQ(object->vtbl->GetCpName(object.get(), nullptr), EMBLOR_E_POINTER);
    EXPECT_EQ(object->vtbl->GetCpLogo(object.get(), nullptr), EMBLOR_E_POINTER);
    EXPECT_EQ(object.release(), 0u);
    // TearDown checks that none of the refused calls left an object behind.
}

// The picture getters must respect the caller's stated room. GetPalette copies only what fits yet
// still reports the full count.
TEST_F(EmblorComponentTest, PictureCopiesNoMoreThanTheCallerHasRoomFor) {
    Ref<EmblorClass1> object = instance();
    ASSERT_TRUE(object);
    Ref<EmblorPicture> logo = logo_of(object.get());
    ASSERT_TRUE(logo);

    constexpr std::uint32_t kUntouched = 0x12345678u;
    std::array<std::uint32_t, 5> palette;
    palette.fill(kUntouched);
    std::uint32_t count = 0;
    // With room for 4 of the 256 entries, the fifth slot must keep kUntouched.
    EXPECT_EQ(logo->vtbl->GetPalette(logo.get(), palette.data(), 4, &count), EMBLOR_S_OK);
    EXPECT_EQ(count, 256u) << "the full size, whatever was copied";
    EXPECT_EQ(palette[4], kUntouched);
    // A null buffer with zero room asks for the size alone.
    EXPECT_EQ(logo->vtbl->GetPalette(logo.get(), nullptr, 0, &count), EMBLOR_S_OK);
    EXPECT_EQ(count, 256u);

    std::vector<std::uint8_t> pixels(32 * 32, 0xAB);
    // A buffer one byte short of 32 x 32 is refused outright rather than filled in part, so every
    // byte stays 0xAB.
    EXPECT_EQ(logo->vtbl->GetPixels(logo.get(), pixels.data(), 32 * 32 - 1), EMBLOR_E_POINTER);
    EXPECT_EQ(std::set<std::uint8_t>(pixels.begin(), pixels.end()), std::set<std::uint8_t>{0xAB});
    EXPECT_EQ(logo->vtbl->GetSize(logo.get(), nullptr, nullptr), EMBLOR_E_POINTER);

    EXPECT_EQ(logo.release(), 0u);
    EXPECT_EQ(object.release(), 0u);
}

// Null stands for the empty string: its length is 0, freeing it does nothing harmful, and taking
// it gives empty text.
TEST_F(EmblorComponentTest, EmptyStringIsNullAndReleasingItIsHarmless) {
    const auto length =
        reinterpret_cast<EmblorStringLengthFn>(library_->symbol("EmblorStringLength"));
    const auto release = reinterpret_cast<EmblorFreeStringFn>(library_->symbol("EmblorFreeString"));
    ASSERT_NE(length, nullptr);
    ASSERT_NE(release, nullptr);
    EXPECT_EQ(length(nullptr), 0u);
    release(nullptr);
    EXPECT_EQ(library_->take_string(nullptr), u"");
}

}  // namespace
}  // namespace quillon::testing
