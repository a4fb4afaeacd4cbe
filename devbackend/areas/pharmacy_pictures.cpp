// A pharmacy's pictures: the cover and profile photos, the logo printed on its documents and a
// small gallery. Each upload is checked by its bytes, not by the name or type the client
// gives, and kept as a data address in the record, so a picture shows wherever the record is
// read (the desktop mirror included) without a second, signed-in request.
//
// Tables: pharmacy_gallery (id, pharmacy_id, image_url, sort_order, created_at); the other
// pictures are columns of the pharmacy.
#include <sodium.h>

#include "common/time_text.h"
#include "devbackend/areas/areas.h"
#include "devbackend/areas/pharmacies.h"
#include "devbackend/areas/pharmacy_settings.h"
#include "devbackend/crypto.h"
#include "devbackend/demo_seed.h"

namespace zelnar::backend {

namespace {

constexpr size_t kMaxPictureBytes = 2 * 1024 * 1024;
constexpr long long kMaxGalleryPhotos = 5;

// The picture formats a page can show, by the signature their files start with.
struct Signature {
  const char* media_type;
  std::string_view prefix;
  size_t at = 0;
};
const Signature kPng{"image/png", std::string_view("\x89PNG\r\n\x1a\n", 8)};
const Signature kSignatures[] = {
    kPng,
    {"image/jpeg", std::string_view("\xFF\xD8\xFF", 3)},
    {"image/gif", "GIF87a"},
    {"image/gif", "GIF89a"},
    {"image/webp", "WEBP", 8},
};

bool starts_with(const std::string& bytes, const Signature& sig) {
  return bytes.size() >= sig.at + sig.prefix.size() &&
         std::string_view(bytes).substr(sig.at, sig.prefix.size()) == sig.prefix &&
         (sig.at == 0 || bytes.rfind("RIFF", 0) == 0);
}

std::string data_url(const std::string& bytes, const char* media_type) {
  std::string encoded(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(encoded.data(), encoded.size(),
                    reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  encoded.resize(encoded.size() - 1);  // the terminating zero
  return std::string("data:") + media_type + ";base64," + encoded;
}

// The uploaded picture as a data address; `png_only` for the document logo, which documents
// print on any paper and so must keep its transparency.
std::string uploaded_picture(const Context& ctx, bool png_only) {
  const UploadedFile* file = ctx.file("file");
  if (!file) throw ApiError(422, "file is required");
  if (file->content.empty() || file->content.size() > kMaxPictureBytes) {
    throw ApiError(422, "The picture must be between 1 byte and 2 MB");
  }
  if (png_only) {
    if (!starts_with(file->content, kPng)) throw ApiError(422, "The document logo must be a PNG");
    return data_url(file->content, kPng.media_type);
  }
  for (const Signature& sig : kSignatures) {
    if (starts_with(file->content, sig)) return data_url(file->content, sig.media_type);
  }
  throw ApiError(422, "The picture must be a PNG, JPEG, GIF or WebP image");
}

void set_picture(Context& ctx, const char* column, const std::optional<std::string>& url) {
  auto st = ctx.db.prepare(std::string("UPDATE pharmacies SET ") + column + " = ? WHERE id = ?");
  st.bind(1, url).bind(2, ctx.pharmacy_id());
  st.run();
}

ApiResponse upload_photo(Context& ctx) {
  const auto slot = ctx.query_text("slot");
  if (slot != "cover" && slot != "profile") throw ApiError(400, "slot must be cover or profile");
  set_picture(ctx, slot == "cover" ? "cover_image_url" : "profile_image_url",
              uploaded_picture(ctx, false));
  return ok(pharmacy_record(ctx.db, ctx.pharmacy_id()));
}

ApiResponse upload_logo(Context& ctx) {
  set_picture(ctx, "document_logo_url", uploaded_picture(ctx, true));
  return ok(pharmacy_record(ctx.db, ctx.pharmacy_id()));
}

ApiResponse remove_logo(Context& ctx) {
  set_picture(ctx, "document_logo_url", std::nullopt);
  return ok(pharmacy_record(ctx.db, ctx.pharmacy_id()));
}

ApiResponse add_gallery_photo(Context& ctx) {
  const std::string url = uploaded_picture(ctx, false);
  auto count = ctx.db.prepare(
      "SELECT COUNT(*), COALESCE(MAX(sort_order), -1) FROM pharmacy_gallery WHERE pharmacy_id = ?");
  count.bind(1, ctx.pharmacy_id());
  count.step();
  if (count.int64(0) >= kMaxGalleryPhotos) {
    throw ApiError(409, "The gallery holds at most 5 photos; remove one first");
  }
  auto st = ctx.db.prepare(
      "INSERT INTO pharmacy_gallery (id, pharmacy_id, image_url, sort_order, created_at) "
      "VALUES (?,?,?,?,?)");
  st.bind(1, new_id("gal")).bind(2, ctx.pharmacy_id()).bind(3, url);
  st.bind(4, count.int64(1) + 1).bind(5, now_time_text());
  st.run();
  return ok(pharmacy_record(ctx.db, ctx.pharmacy_id()));
}

ApiResponse remove_gallery_photo(Context& ctx) {
  auto st = ctx.db.prepare("DELETE FROM pharmacy_gallery WHERE id = ? AND pharmacy_id = ?");
  st.bind(1, ctx.param("image")).bind(2, ctx.pharmacy_id());
  st.run();
  if (ctx.db.changes() == 0) throw ApiError(404, "Gallery photo not found");
  return no_content();
}

void create_schema(db::Connection& conn) {
  conn.exec(R"sql(
CREATE TABLE IF NOT EXISTS pharmacy_gallery (
  id TEXT PRIMARY KEY, pharmacy_id TEXT NOT NULL, image_url TEXT NOT NULL,
  sort_order INTEGER NOT NULL, created_at TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS pharmacy_gallery_pharmacy ON pharmacy_gallery(pharmacy_id, sort_order);
)sql");
}

// Drawn pictures for the demo: a cover of soft shapes, a square mark with the pharmacy's code,
// and gallery photos with their caption in the middle.
std::string svg_url(const std::string& body, int width, int height) {
  return data_url("<svg xmlns='http://www.w3.org/2000/svg' width='" + std::to_string(width) +
                      "' height='" + std::to_string(height) + "' viewBox='0 0 " +
                      std::to_string(width) + " " + std::to_string(height) + "'>" + body +
                      "</svg>",
                  "image/svg+xml");
}

std::string demo_cover() {
  return svg_url("<rect width='960' height='300' fill='#1f4842'/>"
                 "<circle cx='820' cy='40' r='210' fill='#bcf49d' opacity='0.3'/>"
                 "<circle cx='560' cy='300' r='120' fill='#d7f7c4' opacity='0.18'/>"
                 "<rect x='80' y='60' width='46' height='140' rx='8' fill='#ffffff' opacity='0.16'/>"
                 "<rect x='18' y='107' width='170' height='46' rx='8' fill='#ffffff' opacity='0.16'/>",
                 960, 300);
}

std::string demo_mark(const std::string& code) {
  return svg_url("<rect width='200' height='200' fill='#16332f'/>"
                 "<text x='100' y='122' text-anchor='middle' font-family='sans-serif' "
                 "font-size='64' font-weight='700' fill='#bcf49d'>" + code + "</text>",
                 200, 200);
}

std::string demo_photo(const char* colour, const char* caption) {
  return svg_url("<rect width='400' height='300' fill='" + std::string(colour) + "'/>"
                 "<circle cx='330' cy='50' r='110' fill='#bcf49d' opacity='0.3'/>"
                 "<text x='200' y='160' text-anchor='middle' font-family='sans-serif' "
                 "font-size='30' font-weight='700' fill='#ffffff'>" + caption + "</text>",
                 400, 300);
}

// A cover, a profile picture and three gallery photos; no document logo, so the demo shows
// the name printed in its place until the owner uploads one.
void seed_pharmacy(DemoSeed& s, const DemoPharmacy& p) {
  auto st = s.conn.prepare(
      "UPDATE pharmacies SET cover_image_url = ?, profile_image_url = ? WHERE id = ?");
  st.bind(1, demo_cover()).bind(2, demo_mark(p.code)).bind(3, p.id);
  st.run();
  const char* const captions[][2] = {
      {"Counter", "#2d6a5f"}, {"Shelves", "#3b7d4f"}, {"Consultation room", "#4a6f8a"}};
  auto photo = s.conn.prepare(
      "INSERT INTO pharmacy_gallery (id, pharmacy_id, image_url, sort_order, created_at) "
      "VALUES (?,?,?,?,?)");
  int order = 0;
  for (const auto& c : captions) {
    photo.bind(1, std::string("gal_") + p.code + "_" + std::to_string(order + 1)).bind(2, p.id);
    photo.bind(3, demo_photo(c[1], c[0])).bind(4, order);
    photo.bind(5, demo_time(s.now - 100 * kDay + order));
    ++order;
    run_and_reset(photo);
  }
}

void register_routes(Router& r) {
  const std::string p = "/pharmacies/{id}";
  r.post(p + "/photos", Gate::owner(), upload_photo);
  r.post(p + "/document-logo", Gate::owner(), upload_logo);
  r.del(p + "/document-logo", Gate::owner(), remove_logo);
  r.post(p + "/gallery", Gate::owner(), add_gallery_photo);
  r.del(p + "/gallery/{image}", Gate::owner(), remove_gallery_photo);
}

}  // namespace

Json pharmacy_gallery(db::Connection& conn, const std::string& pharmacy_id) {
  auto st = conn.prepare(
      "SELECT id, image_url, sort_order FROM pharmacy_gallery WHERE pharmacy_id = ? ORDER BY "
      "sort_order, id");
  st.bind(1, pharmacy_id);
  Json rows = Json::array();
  while (st.step()) {
    rows.push_back({{"id", st.text(0)}, {"image_url", st.text(1)}, {"sort_order", st.int64(2)}});
  }
  return rows;
}

Area pharmacy_pictures_area() {
  return {"pharmacy_pictures", create_schema, nullptr, seed_pharmacy, register_routes};
}

}  // namespace zelnar::backend
