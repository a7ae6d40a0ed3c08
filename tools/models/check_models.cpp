// Checks the built model files md1.bin, ms1.bin and ms2.bin end to end: it
// deciphers them with the model key, runs them with ONNX Runtime on the
// astronaut portrait and on pictures without a person, decodes the outputs the
// way the person pipeline does (fit into the input at the top-left, grey
// padding, best class per anchor, per-class limits, union-box suppression,
// masks from prototypes) and compares the results with the known places of
// the face, its features and the body in that photo.
//
// Usage: lumiderma_check_models MODEL_DIR KEY_FILE ASTRONAUT_PNG
// Prints what it measures; exit status 0 when every check holds.

#include "tools/models/model_harness.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace model_harness;

// ---------------------------------------------------------------- checks

int failures = 0;

// A failed check is counted and the run goes on, so one run prints the state of every check it
// reaches; main turns the count into the exit status.
void expect(bool ok, const char* what) {
    std::printf("  [%s] %s\n", ok ? "ok" : "FAILED", what);
    if (!ok)
        ++failures;
}

// The borders count as inside on all four sides. Point and rectangle must be in the same unit,
// which here is pixels of the whole picture.
bool inside(double x, double y, const Rect& r) {
    return x >= r.x && x <= r.x + r.width && y >= r.y && y <= r.y + r.height;
}

// Maps a parsing result's box (mask pixels) back to image pixels of the picture
// that was cropped at (ox, oy) and scaled by `factor` into the model.
Rect toImage(const Rect& b, double factor, double ox, double oy) {
    // One mask pixel spans 4 model input pixels, and dividing by `factor` turns those into pixels
    // of the crop. With factor 2 and ox 150, a box at x = 20 lands at 150 + 20 * 4 / 2 = 190.
    return {ox + b.x * 4 / factor, oy + b.y * 4 / factor, b.width * 4 / factor, b.height * 4 / factor};
}

// Share of the image rectangle `area` where the mask is at least half.
double coverage(const Result& r, double factor, double ox, double oy, const Rect& area) {
    // `all` also counts pixels that fall outside the mask, so an area reaching beyond the model's
    // view lowers the share instead of being left out.
    long hit = 0, all = 0;
    for (int y = static_cast<int>(area.y); y < area.y + area.height; ++y)
        for (int x = static_cast<int>(area.x); x < area.x + area.width; ++x) {
            // The inverse of toImage, taken at the pixel's centre: with ox 150 and factor 2, image
            // column 195 gives (195.5 - 150) * 2 / 4 = 22.75, so mask column 22.
            double fx = (x + 0.5 - ox) * factor / 4, fy = (y + 0.5 - oy) * factor / 4;
            int mx = static_cast<int>(fx), my = static_cast<int>(fy);
            ++all;
            // The sign is tested on fx and fy, not on mx and my, because the cast truncates
            // towards zero: -0.3 would become column 0 and pass as inside.
            if (fx >= 0 && fy >= 0 && mx < r.maskWidth && my < r.maskHeight &&
                r.mask[static_cast<size_t>(my) * r.maskWidth + mx] >= 32768)
                ++hit;
        }
    // An area without pixels gives 0 rather than a division by zero.
    return all ? static_cast<double>(hit) / all : 0;
}

} // namespace

// The stages depend on each other: the box md1 finds decides the crop given to ms2, while ms1
// works on the whole picture. Status 2 means wrong usage; 1 means a failed check or an exception,
// and only the exception leaves a message on stderr.
int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s MODEL_DIR KEY_FILE ASTRONAUT_PNG\n", argv[0]);
        return 2;
    }
    try {
        OrtEnv* env = createEnvironment("check");
        auto key = modelKey(argv[2]);
        std::string dir = argv[1];
        auto load = [&](const char* name, bool parsing) {
            auto plain = decipher(readFile(dir + "/" + name + ".bin"), key);
            // An empty result is how a failed decipherment shows. The throw goes to the catch at
            // the end of main, so no later check runs with a missing model.
            if (plain.empty())
                throw std::runtime_error(std::string(name) + ".bin does not decipher");
            auto m = std::make_unique<Model>(env, plain, parsing);
            std::printf("%s: input [%lld,%lld,%lld,%lld], session %.1f ms\n", name,
                        static_cast<long long>(m->inputShape[0]), static_cast<long long>(m->inputShape[1]),
                        static_cast<long long>(m->inputShape[2]), static_cast<long long>(m->inputShape[3]),
                        m->createMs);
            return m;
        };
        auto md1 = load("md1", false);
        auto ms1 = load("ms1", true);
        auto ms2 = load("ms2", true);

        // The keys are class ids. Both `region` and `features` are for ms2; the checks below take
        // its class 0 as the face, 2 as eyes, 3 as mouth and 4 as eye bags.
        const std::map<int64_t, Limits> persons{{0, {1.0 / 27, 0.5, 0.8}}};
        const std::map<int64_t, Limits> region{{0, {0.5, 0.5, 0.5}}};
        const std::map<int64_t, Limits> features{
            {2, {0.05, 0.5, 0.5}}, {3, {0.05, 0.5, 0.5}}, {4, {0.05, 0.5, 0.5}}};
        const std::map<int64_t, Limits> body{{0, {2.0 / 27, 0.5, 0.8}}, {1, {1.0 / 27, 0.5, 0.8}}};

        Image photo = loadPng(argv[3]);
        std::printf("astronaut %dx%d\n", photo.width, photo.height);
        // Prepared at md1's input size but also fed to ms1 further down, so the two models must
        // keep the same input size.
        Input whole = prepare(photo, md1->width(), md1->height());
        auto out = md1->run(whole.planes);
        auto faces = decode(*md1, out, whole, persons);
        std::printf("md1: run %.1f ms, %zu result(s)\n", md1->lastRunMs, faces.size());
        for (auto& f : faces)
            std::printf("  class %lld score %.3f box (%.3f %.3f %.3f %.3f)\n",
                        static_cast<long long>(f.classId), f.score, f.box.x, f.box.y, f.box.width,
                        f.box.height);
        expect(faces.size() == 1, "md1 finds exactly one person");
        // Everything on ms2 needs this one box to crop by. When it is skipped, the failed check
        // above has already made the exit status non-zero.
        if (faces.size() == 1) {
            const Rect& b = faces[0].box;
            double W = photo.width, H = photo.height;
            // md1's boxes are fractions of the picture, hence the factors W and H; the expected
            // rectangle is in pixels.
            expect(inside((b.x + b.width / 2) * W, (b.y + b.height / 2) * H, {185, 80, 80, 80}),
                   "the person box is centred on the face");
            // Crop as the pipeline does: 1.1 times the box about its centre.
            double top = (b.y + b.height / 2 - 1.1 * b.height / 2) * H;
            // For b.x = 0.3, b.width = 0.2 and W = 512 the centre is 0.4, so left is (0.4 - 0.11)
            // * 512 = 148.48. The right edge is then 148.48 + 112.64 = 261.12.
            double left = (b.x + b.width / 2 - 1.1 * b.width / 2) * W;
            // Floor and ceil round outwards so that no part of the enlarged box is lost, and the
            // clamps keep the crop within the picture. Edges of 148.48 and 261.12 become 148 and
            // 262, a crop 114 pixels wide.
            int t = std::max(static_cast<int>(std::floor(top)), 0);
            int bt = std::min(static_cast<int>(H), static_cast<int>(std::ceil(top + 1.1 * b.height * H)));
            int l = std::max(static_cast<int>(std::floor(left)), 0);
            int r = std::min(static_cast<int>(W), static_cast<int>(std::ceil(left + 1.1 * b.width * W)));
            Image face = crop(photo, l, t, r - l, bt - t);
            Input fin = prepare(face, ms2->width(), ms2->height());
            // One scale serves both axes, as the picture is fitted at the top-left: the padding
            // lies to the right or below and needs no offset when mapping back.
            double factor = static_cast<double>(fin.placeWidth) / face.width;
            std::printf("ms2 crop (%d, %d, %d, %d)\n", l, t, r - l, bt - t);
            auto o1 = ms2->run(fin.planes);
            auto regions = decode(*ms2, o1, fin, region);
            auto o2 = ms2->run(fin.planes);
            // The same crop is decoded with the feature limits, so `factor`, l and t hold for
            // these boxes as well as for the face region.
            auto feats = decode(*ms2, o2, fin, features);
            std::printf("ms2: run %.1f ms, %zu region(s), %zu feature(s)\n", ms2->lastRunMs, regions.size(),
                        feats.size());
            std::map<int64_t, std::vector<Rect>> byClass;
            for (auto& f : feats) {
                Rect ib = toImage(f.box, factor, l, t);
                byClass[f.classId].push_back(ib);
                std::printf("  class %lld score %.3f image box (%.1f %.1f %.1f %.1f)\n",
                            static_cast<long long>(f.classId), f.score, ib.x, ib.y, ib.width, ib.height);
            }
            expect(regions.size() == 1, "one face region");
            if (!regions.empty()) {
                Rect ib = toImage(regions[0].box, factor, l, t);
                std::printf("  face region image box (%.1f %.1f %.1f %.1f)\n", ib.x, ib.y, ib.width,
                            ib.height);
                expect(inside(ib.x + ib.width / 2, ib.y + ib.height / 2, {190, 90, 70, 70}),
                       "face region centred on the face");
                // This patch has 60 * 80 = 4800 pixels, so the limit of 0.95 lets at most 240 of
                // them be missing from the mask.
                double skin = coverage(regions[0], factor, l, t, {195, 75, 60, 80});
                double hair = coverage(regions[0], factor, l, t, {160, 20, 130, 30});
                std::printf("  face mask covers %.1f %% of the cheeks and nose, %.1f %% of the hair above\n",
                            100 * skin, 100 * hair);
                expect(skin >= 0.95 && hair <= 0.05, "face mask covers the face and not the hair");
            }
            // The number of boxes must match and each area must hold a box centre. The paired
            // areas do not overlap, so two boxes on the same eye fail although the count is right.
            auto centresIn = [&](int64_t cls, size_t count, std::vector<Rect> areas, const char* what) {
                // A class without results gets an empty list here, so its check fails on the
                // count.
                auto& list = byClass[cls];
                bool ok = list.size() == count;
                for (auto& a : areas) {
                    bool any = false;
                    for (auto& b : list)
                        any = any || inside(b.x + b.width / 2, b.y + b.height / 2, a);
                    ok = ok && any;
                }
                expect(ok, what);
            };
            centresIn(2, 2, {{185, 88, 37, 27}, {230, 88, 38, 27}}, "two eyes, one in each eye area");
            centresIn(3, 1, {{200, 130, 50, 35}}, "one mouth in the mouth area");
            // These areas share rows 100 to 115 with the eye areas; the class id keeps eyes and
            // eye bags apart, not the position.
            centresIn(4, 2, {{185, 100, 37, 30}, {230, 100, 38, 30}}, "two eye bags below the eyes");
        }

        // Body: the same whole-image input serves ms1 (both take 512 x 512).
        auto o3 = ms1->run(whole.planes);
        auto bodies = decode(*ms1, o3, whole, body);
        std::printf("ms1: run %.1f ms, %zu result(s)\n", ms1->lastRunMs, bodies.size());
        // The size is tested first, so bodies[0] is not read when the list is empty.
        expect(bodies.size() == 1 && bodies[0].classId == 0, "ms1 gives one body result");
        if (!bodies.empty()) {
            // This input was made from the uncropped photo, so coverage gets the origin 0, 0 below
            // and a factor from the photo's full width.
            double factor = static_cast<double>(whole.placeWidth) / photo.width;
            struct Area {
                const char* name;
                Rect rect;
                bool person;
            } areas[] = {{"torso", {130, 300, 200, 160}, true},
                         {"face", {180, 70, 90, 100}, true},
                         {"flag", {0, 0, 55, 200}, false},
                         {"wall", {310, 10, 60, 130}, false}};
            for (auto& a : areas) {
                double c = coverage(bodies[0], factor, 0, 0, a.rect);
                std::printf("  mask covers %.1f %% of the %s\n", 100 * c, a.name);
                expect(a.person ? c >= 0.95 : c <= 0.05,
                       a.person ? "body mask covers the person" : "body mask leaves the background");
            }
        }

        // A group: five small portraits in a row on a grey 1500 x 1000 canvas
        // (faces about 4 % of the width), every other one mirrored.
        {
            Image small = scale(photo, 300, 300);
            // Five tiles of 300 fill the width of 1500 exactly; in height they take rows 300 to
            // 599, with grey above and below.
            Image group{1500, 1000, std::vector<uint8_t>(1500 * 1000 * 3, 120)};
            for (int k = 0; k < 5; ++k)
                for (int y = 0; y < 300; ++y)
                    for (int x = 0; x < 300; ++x)
                        std::memcpy(group.at(k * 300 + x, 300 + y), small.at(k % 2 ? 299 - x : x, y), 3);
            // predict takes the three models as one bundle, so their ownership moves into it and
            // md1, ms1 and ms2 are empty until it is handed back.
            Models models;
            models.md1.reset(md1.release());
            models.ms1.reset(ms1.release());
            models.ms2.reset(ms2.release());
            Prediction p = predict(models, group);
            std::printf(
                "group of five: %zu person(s), %zu face region(s), %zu feature(s), %zu body result(s)\n",
                p.persons, p.regions, p.features, p.bodies);
            // 25 features are 5 persons times 2 eyes, 1 mouth and 2 eye bags. These are totals, so
            // a surplus on one person could hide a lack on another.
            expect(p.persons == 5 && p.regions == 5 && p.features == 25,
                   "five persons, each with face, eyes, mouth, eye bags");
            // The loop over the empty pictures dereferences md1 and ms1 again, so they must be
            // handed back before `models` goes out of scope and destroys what it holds.
            md1.reset(models.md1.release());
            ms1.reset(models.ms1.release());
            ms2.reset(models.ms2.release());
        }

        // Pictures without a person: a colour gradient and the flag.
        Image gradient{600, 400, std::vector<uint8_t>(600 * 400 * 3)};
        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 600; ++x) {
                uint8_t* p = gradient.at(x, y);
                p[0] = static_cast<uint8_t>(x * 255 / 599);
                p[1] = static_cast<uint8_t>(y * 255 / 399);
                // x - y runs from -399 to 599, so the value stays between 79 and 202 and the cast
                // does not wrap.
                p[2] = static_cast<uint8_t>(128 + (x - y) / 8);
            }
        struct Empty {
            const char* name;
            Image img;
        } empties[] = {{"gradient", gradient}, {"flag", crop(photo, 0, 0, 80, 230)}};
        for (auto& e : empties) {
            Input in = prepare(e.img, md1->width(), md1->height());
            auto od = md1->run(in.planes);
            auto found = decode(*md1, od, in, persons);
            // ms1 runs even when md1 finds nobody, so its own silence on such pictures is tested
            // too.
            auto ob = ms1->run(in.planes);
            auto bodyFound = decode(*ms1, ob, in, body);
            // The best score is taken from md1's raw confidences, before any limit, so it shows
            // how near the picture came to a false person even when the list is empty.
            std::printf("%s: %zu person(s), %zu body result(s), best person score %.3f\n", e.name,
                        found.size(), bodyFound.size(), [&] {
                            float best = 0;
                            for (float v : od.at("confidences").values)
                                best = std::max(best, v);
                            return best;
                        }());
            for (auto& b : bodyFound)
                std::printf("  body class %lld score %.3f box (%.1f %.1f %.1f %.1f) mask pixels\n",
                            static_cast<long long>(b.classId), b.score, b.box.x, b.box.y, b.box.width,
                            b.box.height);
            expect(found.empty() && bodyFound.empty(), "no person in a picture without one");
        }
        ort->ReleaseEnv(env);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "check_models: %s\n", e.what());
        return 1;
    }
    // The second format has no conversion; printf ignores the surplus argument.
    std::printf(failures ? "%d check(s) FAILED\n" : "all checks passed\n", failures);
    return failures ? 1 : 0;
}
