#pragma once

// Where every panel of the race HUD sits and how long its messages stay:
// the values of the database table "Settings.HUD", read straight from the
// block the database writes into, so a change shows at the next frame.
// Positions and sizes are units of the 640 x 480 virtual screen, times are
// race-clock milliseconds, angles radians; an offset is added to the corner
// of the HUD area its comment in the data names. A key the table lacks
// reads 0. Main thread only.

#include <cstdint>

namespace vv {

struct HudPoint {
  float x, y;
};
struct HudQuad {
  float x, y, z, w;
};

struct HudLayout {
  int32_t ViewportPadding;
  HudPoint MeterOffset;
  HudPoint MeterCenterOffset;
  HudPoint NeedlePivot;
  HudPoint NeedleAngleMinMax;
  HudPoint NitroBarPivot;
  HudPoint NitroBarAddPivot;
  HudPoint NitroBarAngleMinMax;
  float NitroEmitDist;
  float NitroFlameDist;
  HudPoint NitroFlameScale;
  float NitroFlameDensity;
  float NitroFlameRate;
  float NitroFlameStartOffset;
  float NitroFlameEndOffset;
  HudPoint SSNitroFlameScale;
  float SSNitroFlameStartOffset;
  float SSNitroFlameEndOffset;
  HudQuad NitroFlameStart;
  HudQuad NitroFlameEnd;
  float NitroFlameDistort;
  HudPoint NitroGainOffset;
  HudPoint GearOffset;
  HudPoint SpeedOffset;
  HudPoint UnitTopOffset;
  HudPoint UnitBottomOffset;
  HudPoint SSMeterOffset;
  HudPoint SSSpeedOffset;
  HudPoint DamageOffset;
  HudPoint DamageBaseOffset[3];
  HudPoint DamageFaceOffset;
  HudPoint DamageNameOffset;
  HudPoint DamageBarOffset;
  int32_t DamageFadeTime;
  float DamageFadeSize;
  int32_t DamageMinTime;
  int32_t DamageDestroyDelay;
  float DamageScanDist;
  float DamageScanAngle;
  float DamageScanCloseDist;
  HudPoint CrashOffset;
  float CrashIconYOffset;
  HudPoint StuntOffset;
  HudPoint StuntBaseOffset;
  HudPoint StuntMeterOffset;
  HudPoint StuntMeterAngleOffset;
  HudPoint StuntNeedleOffset;
  HudPoint StuntNeedlePivot;
  HudPoint StuntAngleMinMax;
  HudPoint StuntAngleOffset;
  HudPoint StuntAngleNumberOffset[5];
  HudPoint StuntControlsOffset;
  HudPoint StuntAftertouchOffset;
  HudPoint StuntArrowOffset[4];
  HudPoint StuntNudgeOffset;
  HudPoint StuntNudgeButtonOffset;
  HudPoint RaceMapOffset;
  HudPoint RaceMapSize;
  float RaceMapIconSize;
  float RaceMapViewDistance;
  HudPoint DerbyMapOffset;
  HudPoint DerbyMapSize;
  float DerbyMapIconSize;
  float DerbyMapViewDistance;
  HudPoint PlayerListOffset;
  float PlayerListNameYSize;
  float PlayerListYExtra;
  int32_t PlayerListVoiceShowDelay;
  int32_t PlayerListVoiceHideDelay;
  float DamageIndicatorMaxDist;
  float DamageIndicatorScale;
  float DamageIndicatorYOffset;
  float DamageIndicatorAlpha;
  float BGBarLeftWidth[2];
  float BGBarRightWidth[2];
  float BGStuntBarLeftWidth[2];
  float BGStuntBarRightWidth[2];
  float BGDerbyBarLeftWidth[2];
  float BGDerbyBarRightWidth[2];
  float BGTestBarLeftWidth[2];
  float BGTestBarRightWidth[2];
  float BGBarYOffset[2];
  float SSBGBarYOffset[2];
  float BGBarPadding;
  HudPoint RacePositionTitleOffset;
  HudPoint RacePositionOffset;
  HudPoint RaceLapTitleOffset;
  HudPoint RaceLapOffset;
  float RaceBigFontYOffset;
  int32_t RaceLapTime;
  float RaceLapDistance;
  float RaceInfoYOffset;
  HudPoint StuntRoundTitleOffset;
  HudPoint StuntRoundOffset;
  HudPoint StuntScoreTitleOffset;
  HudPoint StuntScoreOffset;
  int32_t BonusMessageTime;
  HudPoint BowlingOffset;
  HudPoint CurlingOffset;
  HudPoint SoccerOffset;
  HudQuad SoccerGoalRect;
  HudPoint SoccerGoalieXRange;
  float SoccerGoalieYOffset;
  HudPoint CardsOffset;
  HudPoint CardSuitOffset;
  HudPoint CardNumberOffset;
  HudPoint CardBonusOffset;
  int32_t CardBonusWidth;
  int32_t CardBonusYSize;
  HudPoint DartsOffset;
  HudPoint DartsSinglePivot;
  HudPoint DartsDoublePivot;
  HudPoint DartsTriplePivot;
  HudPoint DartsSingleHilitePivot;
  HudPoint DartsDoubleHilitePivot;
  HudPoint DartsTripleHilitePivot;
  HudPoint DerbyMeterOffset;
  HudPoint DerbyDamageOffset;
  HudPoint DerbyNitroOffset;
  HudPoint DerbySpeedOffset;
  HudPoint DerbyBGOffset;
  HudPoint DerbyRemainingTitleOffset;
  HudPoint DerbyRemainingOffset;
  HudPoint DerbyTimeTitleOffset;
  HudPoint DerbyTimeOffset;
  HudPoint TestCarTitleOffset;
  HudPoint TestCarOffset;
  HudPoint TestTopSpeedTitleOffset;
  HudPoint TestTopSpeedOffset;
  int32_t ConnectMessageTime;
  int32_t DerbyTimeLeftTime;
  HudPoint StuntTutorialHeaderPos;
  HudPoint StuntBufferingOffset;
  HudPoint StuntBufferingIconOffset;

  // The program's block.
  static const HudLayout& Get();
  // Binds the block when the current database's table does not write into
  // it yet (the first HUD of a run, or the first after another database
  // was loaded); a binding zeroes the block first. Whether it bound now.
  static bool Load();
};

}  // namespace vv
