// The texture object, the reference-counted cache (checked with glIsTexture after each unload),
// binding, texture coordinates, transform chains and the deferred upload of a load record.
#include <GL/glew.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "zel_gl_rig.h"
#include "zel_gl_state/zel_gl_state.h"
#include "zel_texture/zel_texture.h"
#include "zel_texture/zel_texture_load.h"

namespace {

// A copy would carry the same GL name, and the first of the two to unload would delete the image
// under the other. Sharing goes through the counted cache instead.
static_assert(!std::is_copy_constructible<zel_texture>::value, "a texture owns GL names");
static_assert(!std::is_copy_assignable<zel_texture>::value, "a texture owns GL names");

// The cache is static and outlives each test. TearDown runs after the locals of the test body are
// destroyed, so an entry still present here means a share was never given back.
class TextureTest : public zel_gl_test {
protected:
  void TearDown() override {
    EXPECT_TRUE(zel_texture::t_glist.empty()) << "a test left cache entries behind";
    // Emptied even after a failed check, so that one leaking test does not make the following ones
    // fail too.
    zel_texture::t_glist.clear();
    zel_gl_test::TearDown();
  }
};

// A 2-D texture of its own holding a 2 x 2 RGBA image.
void upload_small(zel_texture& t, unsigned char value = 200) {
  // init has to come first: it gives the texture the name and target that the upload then fills.
  t.init_opengl_texture_2d();
  // 2 x 2 pixels with 4 components make 16 bytes.
  std::vector<unsigned char> px(16, value);
  t.upload_ram_bitmap_2d(px.data(), 2, 2, false, 4, GL_RGBA, false);
}

// Looks a name up without touching its count; null when it is not cached. The pointer leads into
// the cache itself, so it must not be used once the last user has unloaded.
zel_texture_glist_holder* entry(const char* name) {
  auto it = zel_texture::t_glist.find(zel_string(name));
  return it == zel_texture::t_glist.end() ? nullptr : &it->second;
}

TEST_F(TextureTest, NewTextureHasNothingToBind) {
  zel_texture t;
  EXPECT_FALSE(t.valid);
  EXPECT_EQ(t.texture_info->gl_name, 0u);
  EXPECT_EQ(t.texture_info->gl_target, 0u);
  EXPECT_FALSE(t.in_glist);
  EXPECT_FALSE(t.buffer_initialized);
  EXPECT_TRUE(t.owns_depth_buffer);
  EXPECT_EQ(t.owns_transform, 1);
  EXPECT_EQ(t.pti, nullptr);
  EXPECT_EQ(t.pending_upload.load(), 0);
  ASSERT_NE(t.transform_obj, nullptr);
  EXPECT_NE(dynamic_cast<zel_transform_neutral*>(t.transform_obj), nullptr);
  EXPECT_EQ(t.transform_obj->is_transform(), 0);
  EXPECT_EQ(t.transform_obj->previous_transform, nullptr);
  // Indices 0, 5, 10 and 15 are the diagonal of a 4 x 4 matrix, so all three saved matrices must
  // start as identity.
  for (int m = 0; m < 3; m++)
    for (int i = 0; i < 16; i++) EXPECT_EQ(t.saved_matrices[m][i], i % 5 == 0 ? 1.0f : 0.0f);

  // A foreign texture is bound by hand so that a stray GL call would show: bind, _bind and unload
  // on an empty texture must leave this binding as it is.
  GLuint other = 0;
  glGenTextures(1, &other);
  glBindTexture(GL_TEXTURE_2D, other);
  EXPECT_FALSE(t.bind());
  t._bind();
  t.unload();
  EXPECT_EQ(zel_gl_get_int(GL_TEXTURE_BINDING_2D), (GLint)other);
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  EXPECT_EQ(t.texture_info->gl_target, 0u);
  glBindTexture(GL_TEXTURE_2D, 0);
  glDeleteTextures(1, &other);
}

TEST_F(TextureTest, BindEnablesAndBindsUnbindDisables) {
  zel_texture t;
  upload_small(t);
  const GLuint name = t.texture_info->gl_name;
  // The upload may leave its texture bound. Clearing the binding proves that the name seen below
  // was put there by bind().
  glBindTexture(GL_TEXTURE_2D, 0);
  ASSERT_TRUE(t.bind());
  EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
  EXPECT_EQ(zel_gl_get_int(GL_TEXTURE_BINDING_2D), (GLint)name);
  // _bind() just disables the target; the name stays bound, as the second check shows.
  t._bind();
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  EXPECT_EQ(zel_gl_get_int(GL_TEXTURE_BINDING_2D), (GLint)name);
  t.valid = false;  // modules clear it themselves
  // The GL name still exists at this point, so the cleared flag alone is enough to make bind()
  // refuse.
  EXPECT_FALSE(t.bind());
}

TEST_F(TextureTest, UnloadOfAnOwnTextureDeletesIt) {
  zel_texture t;
  upload_small(t);
  // Saved beforehand, because unload() sets the name in the record to 0.
  const GLuint name = t.texture_info->gl_name;
  EXPECT_TRUE(glIsTexture(name));
  t.unload();
  EXPECT_FALSE(glIsTexture(name));
  EXPECT_FALSE(t.valid);
  EXPECT_EQ(t.texture_info->gl_name, 0u);
  EXPECT_EQ(t.texture_info->gl_target, 0u);
  EXPECT_EQ(t.texture_info->size_x, 2.0f);  // sizes stay
}

TEST_F(TextureTest, ReinitialisingGivesTheOldNameBack) {
  zel_texture t;
  upload_small(t);
  const GLuint first = t.texture_info->gl_name;
  // The record has room for one name, so a second init without an unload must delete the first or
  // it would leak.
  t.init_opengl_texture_2d();
  EXPECT_FALSE(glIsTexture(first));
  EXPECT_NE(t.texture_info->gl_name, 0u);
}

TEST_F(TextureTest, SharedEntryIsCountedAndFreedWithItsLastUser) {
  zel_texture a, b;
  upload_small(a);
  const GLuint name = a.texture_info->gl_name;
  // Set by hand, since the image did not come through a load record. The first bind of b relies on
  // this flag in the shared record.
  a.texture_info->uploaded = true;
  a.add_to_glist_deferred("pics/a.png");
  zel_texture_glist_holder* e = entry("pics/a.png");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->reference_count, 1);
  // The texture now points at the record inside the cache entry, with its GL name moved there. All
  // sharers therefore see the same name, sizes and uploaded flag.
  EXPECT_EQ(a.texture_info, &e->texture_info);
  EXPECT_TRUE(a.in_glist);
  EXPECT_EQ(e->texture_info.gl_name, name);
  EXPECT_EQ(e->texture_info.filename, zel_string("pics/a.png"));
  EXPECT_EQ(a.filename, zel_string("pics/a.png"));

  EXPECT_TRUE(b.load_from_glist_deferred("pics/a.png"));
  EXPECT_EQ(e->reference_count, 2);
  EXPECT_EQ(b.texture_info, &e->texture_info);
  EXPECT_EQ(b.filename, zel_string("pics/a.png"));
  EXPECT_FALSE(b.valid);  // becomes valid at its first bind, the shared image being uploaded
  EXPECT_TRUE(b.bind());
  EXPECT_TRUE(b.valid);
  b._bind();

  // Two users, so this unload only lowers the count to 1 and the image survives. The texture gets
  // an empty record of its own back, which keeps texture_info usable afterwards.
  a.unload();
  EXPECT_TRUE(glIsTexture(name));
  EXPECT_EQ(e->reference_count, 1);
  EXPECT_FALSE(a.in_glist);
  EXPECT_NE(a.texture_info, &e->texture_info);
  EXPECT_EQ(a.texture_info->gl_name, 0u);
  EXPECT_EQ(a.texture_info->filename.size(), 0u);

  // The last share goes, and with it the GL texture and the entry. From here e dangles, hence the
  // fresh lookup by name.
  b.unload();
  EXPECT_FALSE(glIsTexture(name));
  EXPECT_EQ(entry("pics/a.png"), nullptr);
  EXPECT_FALSE(b.in_glist);
  EXPECT_EQ(b.texture_info->gl_name, 0u);
}

TEST_F(TextureTest, CacheMissChangesNothing) {
  zel_texture t;
  t.filename = "mine";
  // Compared by address, so that swapping in another record on a miss would be noticed even if its
  // contents were equal.
  zel_texture_info* own = t.texture_info;
  EXPECT_FALSE(t.load_from_glist_deferred("nothing.png"));
  EXPECT_EQ(t.texture_info, own);
  EXPECT_EQ(t.filename, zel_string("mine"));
  EXPECT_FALSE(t.in_glist);
}

TEST_F(TextureTest, DestroyingOneSharerKeepsTheRecordForTheOthers) {
  zel_texture a;
  upload_small(a);
  a.texture_info->uploaded = true;
  a.add_to_glist_deferred("shared.png");
  const GLuint name = a.texture_info->gl_name;
  {
    // No unload() is called on b: its destructor has to give the share back, taking the count from
    // 2 to 1.
    zel_texture b;
    ASSERT_TRUE(b.load_from_glist_deferred("shared.png"));
    EXPECT_EQ(entry("shared.png")->reference_count, 2);
  }
  EXPECT_EQ(entry("shared.png")->reference_count, 1);
  EXPECT_EQ(a.texture_info->gl_name, name);  // the record is still there (ASan would see it freed)
  EXPECT_TRUE(glIsTexture(name));
  EXPECT_TRUE(a.bind());
  a._bind();
  a.unload();
  EXPECT_FALSE(glIsTexture(name));
}

TEST_F(TextureTest, LoadingAnotherNameGivesTheOldShareBack) {
  zel_texture a, b, c;
  upload_small(a);
  a.add_to_glist_deferred("first.png");
  const GLuint first = a.texture_info->gl_name;
  upload_small(b);
  b.add_to_glist_deferred("second.png");

  // Sharing the same entry again does not count twice.
  ASSERT_TRUE(c.load_from_glist_deferred("first.png"));
  ASSERT_TRUE(c.load_from_glist_deferred("first.png"));
  EXPECT_EQ(entry("first.png")->reference_count, 2);

  // first.png drops from 2 to 1 here. When c moves to second.png it reaches 0 and is deleted,
  // while second.png rises from 1 to 2.
  a.unload();
  ASSERT_TRUE(c.load_from_glist_deferred("second.png"));
  EXPECT_EQ(entry("first.png"), nullptr);  // c was its last user
  EXPECT_FALSE(glIsTexture(first));
  EXPECT_EQ(entry("second.png")->reference_count, 2);
  c.unload();
  b.unload();
  EXPECT_TRUE(zel_texture::t_glist.empty());
}

TEST_F(TextureTest, SharingReleasesWhatTheTextureOwned) {
  zel_texture a, b;
  upload_small(a);
  a.add_to_glist_deferred("x.png");
  upload_small(b);
  // Once b points at the shared record nothing else remembers this name, so it has to be deleted
  // during the switch.
  const GLuint own = b.texture_info->gl_name;
  ASSERT_TRUE(b.load_from_glist_deferred("x.png"));
  EXPECT_FALSE(glIsTexture(own));
  b.unload();
  a.unload();
}

TEST_F(TextureTest, AddingACachedNameSharesTheEntry) {
  zel_texture a, b;
  upload_small(a);
  a.add_to_glist_deferred("dup.png");
  const GLuint name = a.texture_info->gl_name;
  // b adds a name that is already cached. It must join the entry as a second user and not
  // overwrite the image that a put there.
  b.add_to_glist_deferred("dup.png");
  EXPECT_EQ(entry("dup.png")->reference_count, 2);
  EXPECT_EQ(entry("dup.png")->texture_info.gl_name, name);
  a.unload();
  b.unload();
  EXPECT_FALSE(glIsTexture(name));
}

TEST_F(TextureTest, UnloadAllActiveLeavesNoStaleNames) {
  zel_texture::unload_all_active();  // empty cache: nothing to do
  zel_texture a, b;
  upload_small(a);
  a.texture_info->uploaded = true;
  a.add_to_glist_deferred("all.png");
  ASSERT_TRUE(b.load_from_glist_deferred("all.png"));
  ASSERT_TRUE(b.bind());
  b._bind();
  const GLuint name = a.texture_info->gl_name;
  // Deletes the GL images but keeps entries and counts, because a and b still hold their shares.
  // The name in the record must become 0.
  zel_texture::unload_all_active();
  EXPECT_FALSE(glIsTexture(name));
  zel_texture_glist_holder* e = entry("all.png");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->reference_count, 2);
  EXPECT_EQ(e->texture_info.gl_name, 0u);
  // b was bound successfully before, so bind() has to notice that the shared image is gone since.
  EXPECT_FALSE(b.bind());

  // GL hands the freed name out again; the cached textures must not delete it on unload.
  zel_texture c;
  upload_small(c);
  // If the entry still held the old number, the last unload below would delete this unrelated
  // texture.
  const GLuint reused = c.texture_info->gl_name;
  a.unload();
  b.unload();
  EXPECT_TRUE(glIsTexture(reused));
  EXPECT_EQ(entry("all.png"), nullptr);
}

TEST_F(TextureTest, OwnedAndForeignTransforms) {
  // Static because a local class cannot use automatic variables of the enclosing function; reset
  // below in case the test is run repeatedly.
  static int destroyed = 0;
  struct counted : zel_transform_obj {
    ~counted() override { destroyed++; }
  };
  destroyed = 0;
  {
    zel_texture t;
    // A new texture comes with a neutral transform of its own, which must be freed before the
    // pointer is replaced.
    delete t.transform_obj;
    t.transform_obj = new counted();
  }
  EXPECT_EQ(destroyed, 1);
  counted foreign;
  {
    zel_texture t;
    delete t.transform_obj;
    t.transform_obj = &foreign;
    // foreign lives on the stack, so the texture's destructor must not delete it. The count stays
    // at 1 until the test itself ends.
    t.owns_transform = 0;
  }
  EXPECT_EQ(destroyed, 1);
}

// The base transform() runs the previous transform first, then this one multiplies its own matrix
// on. Without that call the chain would stop here.
struct translate_transform : zel_transform_obj {
  float x;
  explicit translate_transform(float x_) : x(x_) { transform_flag = 1; }
  void transform() override {
    zel_transform_obj::transform();
    glTranslatef(x, 0, 0);
  }
};
struct scale_transform : zel_transform_obj {
  float s;
  explicit scale_transform(float s_) : s(s_) { transform_flag = 1; }
  void transform() override {
    zel_transform_obj::transform();
    glScalef(s, s, s);
  }
};

TEST_F(TextureTest, TransformChainAppliesTheEarliestFirst) {
  zel_transform_neutral neutral;
  translate_transform translate(0.5f);
  scale_transform scale(2.0f);
  translate.previous_transform = &neutral;
  scale.previous_transform = &translate;
  EXPECT_EQ(scale.is_transform(), 1);
  EXPECT_EQ(neutral.is_transform(), 0);

  // glTranslatef and glScalef act on the current matrix stack, so the texture stack is selected
  // and cleared first.
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  neutral.transform();
  std::vector<float> m = zel_gl_get_floats(GL_TEXTURE_MATRIX, 16);
  for (int i = 0; i < 16; i++) EXPECT_EQ(m[i], i % 5 == 0 ? 1.0f : 0.0f);

  // Only the last link is called; it reaches translate through previous_transform. In the opposite
  // order the translation would be scaled as well and m[12] would be 1.0.
  scale.transform();
  m = zel_gl_get_floats(GL_TEXTURE_MATRIX, 16);
  // translate(0.5) x scale(2): the scaling sits on the diagonal, the translation stays 0.5
  EXPECT_EQ(m[0], 2.0f);
  EXPECT_EQ(m[12], 0.5f);
  glLoadIdentity();
  // Leaves the texture stack, so that later matrix calls do not change texture coordinates.
  glMatrixMode(GL_PROJECTION);
}

TEST_F(TextureTest, TexcoordsOfTwoDAndRectangleTextures) {
  zel_texture t;
  t.texture_info->gl_target = GL_TEXTURE_2D;
  struct row {
    GLenum target;
    float s, t;
    float want_s, want_t;
  };
  // 2-D coordinates pass unchanged, even outside 0 to 1. Rectangle textures count in texels, cut
  // to whole numbers: 0.999 x 640 = 639.36 gives 639, and -0.001 x 640 = -0.64 gives 0, not -1.
  const row rows[] = {
      {GL_TEXTURE_2D, 0.5f, 0.25f, 0.5f, 0.25f},        {GL_TEXTURE_2D, 0.999f, -0.001f, 0.999f, -0.001f},
      {GL_TEXTURE_RECTANGLE, 0.5f, 0.25f, 320, 120},     {GL_TEXTURE_RECTANGLE, 0.999f, 0.999f, 639, 479},
      {GL_TEXTURE_RECTANGLE, -0.001f, 0.0f, 0, 0},
  };
  t.texture_info->size_x = 640;
  t.texture_info->size_y = 480;
  for (const row& r : rows) {
    t.texture_info->gl_target = r.target;
    t.texcoord2f(r.s, r.t);
    std::vector<float> c = zel_gl_get_floats(GL_CURRENT_TEXTURE_COORDS, 4);
    EXPECT_EQ(c[0], r.want_s) << r.s;
    EXPECT_EQ(c[1], r.want_t) << r.t;
  }
  // The target was set by hand without any GL texture behind it, so it is cleared before the
  // destructor runs.
  t.texture_info->gl_target = 0;
}

// A load record as the PNG loaders leave it: rows top row first, malloc'd.
zel_texture_load_thread_info* make_record(unsigned w, unsigned h, unsigned components, const char* name) {
  // The record is handed over through pti: the texture frees it after the upload, or in its
  // destructor if it was never bound.
  auto* r = new zel_texture_load_thread_info();
  // Components 1 and 3 take 3 bytes per pixel, the other counts 4.
  const unsigned bpp = (components == 1 || components == 3) ? 3 : 4;
  r->png_info.Width = w;
  r->png_info.Height = h;
  r->png_info.Components = components;
  r->png_info.Data = static_cast<unsigned char*>(std::malloc((size_t)w * h * bpp));
  // The step of 7 repeats only after 256 bytes, so the rows of a small image differ and a flipped
  // one can be told apart.
  for (size_t i = 0; i < (size_t)w * h * bpp; i++) r->png_info.Data[i] = (unsigned char)(i * 7 + 1);
  r->filename = name;
  r->mipmaps = false;
  return r;
}

TEST_F(TextureTest, DeferredUploadHappensAtTheNextBind) {
  zel_texture a, b;
  a.pti = make_record(3, 2, 3, "deferred.png");
  // The first row is 3 pixels x 3 bytes = 9 bytes. It is copied now because the record is gone
  // after the bind.
  std::vector<unsigned char> top_row(a.pti->png_info.Data, a.pti->png_info.Data + 9);
  a.pending_upload = 1;
  a.add_to_glist_deferred("deferred.png");
  ASSERT_TRUE(b.load_from_glist_deferred("deferred.png"));
  EXPECT_FALSE(b.bind());  // nothing uploaded yet

  ASSERT_TRUE(a.bind());
  a._bind();
  EXPECT_TRUE(a.valid);
  EXPECT_EQ(a.pti, nullptr);
  EXPECT_EQ(a.pending_upload.load(), 0);
  EXPECT_EQ(a.texture_info->file_type, 1);
  EXPECT_TRUE(a.texture_info->uploaded);
  EXPECT_EQ(a.texture_info->size_x, 3.0f);
  EXPECT_EQ(a.filename, zel_string("deferred.png"));
  EXPECT_EQ(zel_gl_texture_level_int(GL_TEXTURE_2D, a.texture_info->gl_name, GL_TEXTURE_2D,
                                     GL_TEXTURE_INTERNAL_FORMAT),
            GL_RGB);
  // Uploaded upside down: GL's first row is the file's last.
  std::vector<unsigned char> img =
      zel_gl_read_texture(GL_TEXTURE_2D, a.texture_info->gl_name, GL_TEXTURE_2D, GL_RGB);
  // 3 x 2 x 3 = 18 bytes, so the rows were read back without padding and GL's second row starts at
  // byte 9.
  ASSERT_EQ(img.size(), 18u);
  EXPECT_EQ(std::vector<unsigned char>(img.begin() + 9, img.end()), top_row);

  EXPECT_TRUE(b.bind());  // the sharer finds the record uploaded
  b._bind();
  a.unload();
  b.unload();
}

TEST_F(TextureTest, DeferredCubeUpload) {
  zel_texture t;
  // A strip of 12 x 2 holds six faces side by side, each 12 / 6 = 2 wide, which is the width
  // checked below.
  t.pti = make_record(12, 2, 4, "strip.png");
  // The value picks the kind of upload: 1 gave a 2-D texture in the test above, 2 gives a cube
  // map.
  t.pending_upload = 2;
  t.add_to_glist_deferred("strip.png");
  ASSERT_TRUE(t.bind());
  EXPECT_EQ(t.texture_info->gl_target, (GLuint)GL_TEXTURE_CUBE_MAP);
  EXPECT_EQ(zel_gl_texture_level_int(GL_TEXTURE_CUBE_MAP, t.texture_info->gl_name, GL_TEXTURE_CUBE_MAP_POSITIVE_Y,
                                     GL_TEXTURE_WIDTH),
            2);
  t._bind();
  t.unload();
}

TEST_F(TextureTest, DestroyingATextureFreesItsLoadRecord) {
  zel_texture t;
  t.pti = make_record(4, 4, 4, "never.png");
  t.pending_upload = 1;
  // The texture goes without ever being bound: its record (pixels, name) is freed with it; the
  // leak checker of the sanitizer build sees it otherwise.
}

}  // namespace

namespace {

// A due upload without its record is an internal inconsistency: the process ends with id 1.
TEST(TextureDeathTest, DueUploadWithoutARecordEndsTheProcess) {
  // The statement runs in a child process, so the exit does not end the test program. pti is null
  // in a new texture, and the text must appear on the child's stderr.
  EXPECT_EXIT(
      {
        zel_texture t;
        t.pending_upload = 1;
        t.bind();
      },
      ::testing::ExitedWithCode(1), "BACKTRACE");
}

}  // namespace
