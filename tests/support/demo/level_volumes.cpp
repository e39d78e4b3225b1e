// The volumes: a long hall of the volume brushes the room and the armoury do not place, each
// across the whole width of the hall, so that the player walking north from the start passes
// through every one of them in turn.
//
// The player starts on a raised floor inside a sound filter. North of it lie, 64 apart: a
// plain volume that chokes, cold air, a pool of corrosive fluid deeper than the player is tall,
// electricity, a pool of freezing water, a poison gas that fogs the view green, a sheet of ice
// and a wind blowing east. Past the wind the floor ends over a deep pit with a safety net at
// its bottom; south of the start, behind the player, a second pit drops into an endless fall
// through which a draught blows.
// The volumes that are not liquid or ice are named "VolumeBrush..." so that their world models
// are not drawn.
#include "support/demo/demo_levels.h"

#include <cmath>

#include "support/assets/dtx_writer.h"
#include "support/audio/wav_writer.h"

namespace drev::test {
namespace {

constexpr const char* kIceTexture = "Tex/DemoIce.dtx";

// The player's own sounds that the volumes' damage asks for (the pain cry in a liquid, the
// choking and electrocuted cries and the endless fall's death cry), beside the demo's pain and
// death cries.
constexpr std::pair<const char*, double> kVolumeCries[] = {
    {"Chars/Snd/Player/underwaterpain.wav", 300}, {"Chars/Snd/Player/underwaterdeath.wav", 200},
    {"Chars/Snd/Player/choke01.wav", 440},        {"Chars/Snd/Player/choke02.wav", 470},
    {"Chars/Snd/Player/Electrocute.wav", 1500},   {"Chars/Snd/Player/endless_fall.wav", 90},
    {"Chars/Snd/Player/burn.wav", 250},           {"Chars/Snd/Player/freeze.wav", 700},
    {"Chars/Snd/Player/poison.wav", 160}};

std::string Cry(double hz) {
  std::vector<int16_t> tone(4410);
  for (size_t i = 0; i < tone.size(); ++i)
    tone[i] = static_cast<int16_t>(7000 * std::sin(6.2831853 * hz * static_cast<double>(i) / 22050.0) *
                                   (1.0 - static_cast<double>(i) / tone.size()));
  const std::vector<uint8_t> wav = PcmWav(1, 22050, 16, Pcm16Bytes(tone));
  return std::string(wav.begin(), wav.end());
}

std::vector<std::pair<std::string, std::string>> VolumesFiles() {
  DtxSpec ice;
  ice.mips = 1;
  for (int i = 0; i < 64; ++i) ice.rgba.insert(ice.rgba.end(), {170, 210, 240, 255});
  std::vector<std::pair<std::string, std::string>> files = {{kIceTexture, WriteDtx(ice)}};
  for (const auto& [file, hz] : kVolumeCries) files.push_back({file, Cry(hz)});
  return files;
}

std::string VolumesWorldBytes() {
  static const std::string bytes = [] {
    RenderWorldBuilder w;
    const DemoLooks l = MakeDemoLooks(w);
    SurfaceLook iceLook;
    iceLook.texture = kIceTexture;
    const int ice = w.AddLook(iceLook);
    const KRVector lo = kDemoVolumesHallMin, hi = kDemoVolumesHallMax;
    DemoHall hall = DemoHallStart(w, l, lo, hi, kDemoVolumesStart);
    // The raised floor (its top at y 0) between the two pits.
    hall.main.brushes.AddBrush(
        LookedBox({lo.x, lo.y, kDemoVolumesFallPitEnd}, {hi.x, 0, kDemoVolumesNetPitStart}, l.floor));
    // A volume of a class across the hall from `z0` to `z1`, `y0` to `y1` high; `look` < 0 for
    // none drawn (the name keeps its world model from being drawn).
    auto volume = [&](const char* cls, const char* name, float y0, float y1, float z0, float z1, int look,
                      std::vector<PropSpec> props) {
      RenderModelSpec model;
      model.name = name;
      const KRVector a{lo.x, y0, z0}, b{hi.x, y1, z1};
      model.brushes.AddBrush(LookedBox(a, b, look < 0 ? l.wall : look));
      w.AddModel(std::move(model));
      w.AddObject(DemoObject(cls, name, {(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2}, std::move(props)));
    };
    const float top = hi.y;
    volume("Filter", kDemoVolumesFilterName, 0, top, 320, 460, -1, {PropString("SoundFilter", "Hall")});
    // The run north, each volume `length` long and 64 after the last. The corrosive pool is long
    // enough that the player, its head under, cries out in it.
    float z = 480;
    auto next = [&](const char* cls, const char* name, float height, float length, int look,
                    std::vector<PropSpec> props) {
      volume(cls, name, 0, height, z, z + length, look, std::move(props));
      z += length + 64;
    };
    next("VolumeBrush", kDemoVolumesChokeName, top, 128, -1, {PropFloat("Damage", 8, 3)});
    next("ColdAir", kDemoVolumesColdName, top, 128, -1, {});
    next("CorrosiveFluid", kDemoVolumesAcidName, 160, 384, l.water, {PropString("SpriteSurfaceName", "")});
    next("Electricity", kDemoVolumesShockName, top, 128, -1, {});
    next("FreezingWater", kDemoVolumesFreezeName, 160, 128, l.water, {PropString("SpriteSurfaceName", "")});
    // The gas fogs the view of a player inside it green.
    next("PoisonGas", kDemoVolumesGasName, top, 256, -1,
         {PropBool("FogEnable", true), PropVector("FogColor", 40, 220, 60, 2), PropFloat("FogNearZ", 0, 3),
          PropFloat("FogFarZ", 160, 3)});
    next("Ice", kDemoVolumesIceName, 16, 128, ice, {});
    next("Wind", kDemoVolumesWindName, top, 128, -1,
         {PropVector("Current", kDemoVolumesWindCurrent.x, kDemoVolumesWindCurrent.y, kDemoVolumesWindCurrent.z)});
    // The net fills the north pit's lower part, the endless fall the south pit's.
    volume("SafteyNet", kDemoVolumesNetName, lo.y, lo.y + 220, kDemoVolumesNetPitStart, hi.z, -1, {});
    volume("EndlessFall", kDemoVolumesFallName, lo.y, lo.y + 220, lo.z, kDemoVolumesFallPitEnd, -1, {});
    // A draught blows east through the endless fall: it carries what falls through it (the
    // player's body), the slightest viscosity letting its current act on what moves.
    volume("Wind", kDemoVolumesDraughtName, lo.y, lo.y + 220, lo.z, kDemoVolumesFallPitEnd, -1,
           {PropVector("Current", kDemoVolumesDraughtCurrent.x, kDemoVolumesDraughtCurrent.y,
                       kDemoVolumesDraughtCurrent.z),
            PropFloat("Viscosity", 0.001f, 3)});
    DemoHallFinish(w, hall);
    return w.WorldBytes();
  }();
  return bytes;
}

}  // namespace

DemoLevel DemoVolumesLevel() {
  return {kDemoVolumesWorldName, "volume brushes", 5800, &VolumesWorldBytes, &VolumesFiles, nullptr, nullptr};
}

}  // namespace drev::test
