// Dates as reals: days since 1899-12-30 00:00 UTC, the time of day as the
// fraction. Calendar work is the system's, in local time or UTC.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "files/misc_group.h"
#include "platform/calendar.h"
#include "script/bind.h"

namespace {

using arg::Rounded;
using arg::Truncated;

constexpr double kEpochDay = 25569;  // 1970-01-01 00:00 UTC
constexpr double kDaySeconds = 86400;

// Every value made from a moment sits half a second into its second, so that
// turning it back lands safely inside that second.
double ValueOf(int64_t moment) { return (double(moment) + 0.5) / kDaySeconds + kEpochDay; }

// Floor rather than truncation: with the half second, a moment before 1970
// would otherwise come back one second late.
int64_t MomentOf(double value) {
  const double t = std::floor((value - kEpochDay) * kDaySeconds);
  if (!(t >= -9.2e18 && t <= 9.2e18)) return INT64_MIN;
  return int64_t(t);
}

// The game's zone for creating, taking apart and writing values: local time
// unless the game chose UTC.
bool g_utc = false;

bool SplitInZone(double value, CalendarFields* f) { return Calendar_Split(MomentOf(value), g_utc, f); }

bool IsLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int MonthLength(int64_t year, int64_t month) {
  static const int kLengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && IsLeap(year)) return 29;
  return kLengths[month - 1];
}

bool ValidDate(int64_t y, int64_t m, int64_t d) { return y >= 0 && m >= 1 && m <= 12 && d >= 1 && d <= MonthLength(y, m); }
bool ValidTime(int64_t h, int64_t m, int64_t s) { return h >= 0 && h <= 23 && m >= 0 && m <= 59 && s >= 0 && s <= 59; }

// The integral value of each of the call's values, when the call gives
// exactly these and each has one.
bool IntegralValues(arg::Count count, std::initializer_list<const ScriptValue*> values, int64_t* out) {
  if (count != int(values.size())) return false;
  for (const ScriptValue* v : values) {
    if (!v->IsReal()) return false;
    const double x = v->Real();
    if (!(x == std::floor(x)) || std::fabs(x) > 1e15) return false;
    *out++ = int64_t(x);
  }
  return true;
}

// Seconds since January 1, 00:00 of the fields' year, with `dayOffset` days more.
int64_t SecondsOfYear(const CalendarFields& f, int dayOffset) {
  int64_t days = 0;
  for (int64_t m = 1; m < f.month; ++m) days += MonthLength(f.year, m);
  return (((days + f.day + dayOffset) * 24 - 24 + f.hour) * 60 + f.minute) * 60 + f.second;
}

int64_t ComposeInZone(CalendarFields f) { return Calendar_Compose(f, g_utc); }

CalendarFields NowInZone() {
  CalendarFields f;
  Calendar_Split(Calendar_Now(), g_utc, &f);
  return f;
}

CalendarFields DateFields(int64_t year, int64_t month, int64_t day) {
  CalendarFields f;
  f.year = year;
  f.month = month;
  f.day = day;
  return f;
}

// The time of day alone: the fields of a day with no date of its own.
CalendarFields TimeFields(int64_t hour, int64_t minute, int64_t second) {
  CalendarFields f = DateFields(1900, 1, 0);
  f.hour = hour;
  f.minute = minute;
  f.second = second;
  return f;
}

double CurrentDatetime() { return ValueOf(Calendar_Now()); }

double CurrentDate() {
  const CalendarFields now = NowInZone();
  return ValueOf(ComposeInZone(DateFields(now.year, now.month, now.day)));
}

double CurrentTime() {
  const CalendarFields now = NowInZone();
  return ValueOf(ComposeInZone(TimeFields(now.hour, now.minute, now.second)));
}

// The year is rounded and the other fields truncated.
double CreateDatetime(Rounded year, Truncated month, Truncated day, Truncated hour, Truncated minute,
                      Truncated second) {
  CalendarFields f = DateFields(std::max<int32_t>(year, 1900), month, day);
  f.hour = hour;
  f.minute = minute;
  f.second = second;
  return ValueOf(ComposeInZone(f));
}

double CreateDate(Rounded year, Rounded month, Rounded day) {
  return ValueOf(ComposeInZone(DateFields(year, month, day)));
}

double CreateTime(Rounded hour, Rounded minute, Rounded second) {
  return ValueOf(ComposeInZone(TimeFields(hour, minute, second)));
}

using Any = const ScriptValue&;

bool DatetimeValid(arg::Count count, Any year, Any month, Any day, Any hour, Any minute, Any second) {
  int64_t a[6];
  return IntegralValues(count, {&year, &month, &day, &hour, &minute, &second}, a) && ValidDate(a[0], a[1], a[2]) &&
         ValidTime(a[3], a[4], a[5]);
}

bool DateValid(arg::Count count, Any year, Any month, Any day) {
  int64_t a[3];
  return IntegralValues(count, {&year, &month, &day}, a) && ValidDate(a[0], a[1], a[2]);
}

bool TimeValid(arg::Count count, Any hour, Any minute, Any second) {
  int64_t a[3];
  return IntegralValues(count, {&hour, &minute, &second}, a) && ValidTime(a[0], a[1], a[2]);
}

// Steps one UTC field of the value by n times kTimes; fields out of range
// carry.
template <int64_t CalendarFields::*kField, class Amount = Rounded, int64_t kTimes = 1>
double Step(double value, Amount n) {
  CalendarFields f;
  int64_t moment = -1;
  if (Calendar_Split(MomentOf(value), true, &f)) {
    f.*kField += kTimes * int64_t(int32_t(n));
    moment = Calendar_Compose(f, true);
  }
  return ValueOf(moment);
}

// A getter of the value's fields in the game's zone; 0 when the moment cannot be split.
template <int64_t (*Get)(const CalendarFields&)>
double ZoneGetter(double value) {
  CalendarFields f;
  return SplitInZone(value, &f) ? double(Get(f)) : 0.0;
}

int64_t Year(const CalendarFields& f) { return f.year; }
int64_t Month(const CalendarFields& f) { return f.month; }
int64_t Week(const CalendarFields& f) { return f.dayOfYear / 7; }
int64_t Day(const CalendarFields& f) { return f.day; }
int64_t Hour(const CalendarFields& f) { return f.hour; }
int64_t Minute(const CalendarFields& f) { return f.minute; }
int64_t Second(const CalendarFields& f) { return f.second; }
int64_t Weekday(const CalendarFields& f) { return f.weekday; }
int64_t DayOfYear(const CalendarFields& f) { return SecondsOfYear(f, 1) / 86400; }
int64_t HourOfYear(const CalendarFields& f) { return SecondsOfYear(f, 0) / 3600; }
int64_t MinuteOfYear(const CalendarFields& f) { return SecondsOfYear(f, 0) / 60; }
int64_t SecondOfYear(const CalendarFields& f) { return SecondsOfYear(f, 0); }
int64_t DaysInMonth(const CalendarFields& f) { return MonthLength(f.year, f.month); }
int64_t DaysInYear(const CalendarFields& f) { return IsLeap(f.year) ? 366 : 365; }
int64_t LeapYear(const CalendarFields& f) { return IsLeap(f.year) ? 1 : 0; }
int64_t IsToday(const CalendarFields& f) {
  const CalendarFields now = NowInZone();
  return f.year == now.year && f.month == now.month && f.dayOfYear == now.dayOfYear;
}

// The span times kTimes over kOverHundredths / 100 (whole numbers: not every
// compiler takes a real as a template argument).
template <int kTimes, int kOverHundredths>
double Span(double a, double b) {
  return std::fabs(a - b) * kTimes / (kOverHundredths / 100.0);
}

double Compare(double a, double b) { return a == b ? 0 : a > b ? 1 : -1; }
double CompareDate(double a, double b) { return Compare(std::trunc(a), std::trunc(b)); }
double CompareTime(double a, double b) { return Compare(a - std::trunc(a), b - std::trunc(b)); }
double DateOf(double value) { return std::trunc(value); }
double TimeOf(double value) { return value - std::trunc(value); }

template <const char* kFormat>
std::string Text(double value) {
  std::string text;
  if (!Calendar_Format(MomentOf(value), g_utc, kFormat, &text)) text = "invalid time";
  return text;
}
constexpr char kDateTimeFormat[] = "%c";
constexpr char kDateFormat[] = "%x";
constexpr char kTimeFormat[] = "%X";

constexpr int kTimezoneUtc = 1;

void SetTimezone(Rounded zone) { g_utc = zone == kTimezoneUtc; }
int GetTimezone() { return g_utc ? kTimezoneUtc : 0; }

using CF = CalendarFields;

const NamedBuiltin kDateBuiltins[] = {
    Bind<CurrentDatetime>("date_current_datetime"),
    Bind<CurrentDate>("date_current_date"),
    Bind<CurrentTime>("date_current_time"),
    Bind<CreateDatetime>("date_create_datetime"),
    Bind<CreateDate>("date_create_date"),
    Bind<CreateTime>("date_create_time"),
    Bind<DatetimeValid>("date_valid_datetime"),
    Bind<DateValid>("date_valid_date"),
    Bind<TimeValid>("date_valid_time"),
    Bind<Step<&CF::year>>("date_inc_year"),
    Bind<Step<&CF::month>>("date_inc_month"),
    Bind<Step<&CF::day, Rounded, 7>>("date_inc_week"),
    Bind<Step<&CF::day, Truncated>>("date_inc_day"),
    Bind<Step<&CF::hour>>("date_inc_hour"),
    Bind<Step<&CF::minute>>("date_inc_minute"),
    Bind<Step<&CF::second>>("date_inc_second"),
    Bind<ZoneGetter<Year>>("date_get_year"),
    Bind<ZoneGetter<Month>>("date_get_month"),
    Bind<ZoneGetter<Week>>("date_get_week"),
    Bind<ZoneGetter<Day>>("date_get_day"),
    Bind<ZoneGetter<Hour>>("date_get_hour"),
    Bind<ZoneGetter<Minute>>("date_get_minute"),
    Bind<ZoneGetter<Second>>("date_get_second"),
    Bind<ZoneGetter<Weekday>>("date_get_weekday"),
    Bind<ZoneGetter<DayOfYear>>("date_get_day_of_year"),
    Bind<ZoneGetter<HourOfYear>>("date_get_hour_of_year"),
    Bind<ZoneGetter<MinuteOfYear>>("date_get_minute_of_year"),
    Bind<ZoneGetter<SecondOfYear>>("date_get_second_of_year"),
    Bind<ZoneGetter<DaysInMonth>>("date_days_in_month"),
    Bind<ZoneGetter<DaysInYear>>("date_days_in_year"),
    Bind<ZoneGetter<LeapYear>>("date_leap_year"),
    Bind<ZoneGetter<IsToday>>("date_is_today"),
    Bind<Span<1, 36525>>("date_year_span"),
    Bind<Span<12, 36525>>("date_month_span"),
    Bind<Span<1, 700>>("date_week_span"),
    Bind<Span<1, 100>>("date_day_span"),
    Bind<Span<24, 100>>("date_hour_span"),
    Bind<Span<1440, 100>>("date_minute_span"),
    Bind<Span<86400, 100>>("date_second_span"),
    Bind<Compare>("date_compare_datetime"),
    Bind<CompareDate>("date_compare_date"),
    Bind<CompareTime>("date_compare_time"),
    Bind<DateOf>("date_date_of"),
    Bind<TimeOf>("date_time_of"),
    Bind<Text<kDateTimeFormat>>("date_datetime_string"),
    Bind<Text<kDateFormat>>("date_date_string"),
    Bind<Text<kTimeFormat>>("date_time_string"),
    Bind<SetTimezone>("date_set_timezone"),
    Bind<GetTimezone>("date_get_timezone"),
};

}  // namespace

std::span<const NamedBuiltin> Files_DateBuiltins() { return kDateBuiltins; }

void Dates_ResetTimezone() { g_utc = false; }
