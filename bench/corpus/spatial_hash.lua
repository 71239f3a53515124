local floor = math.floor
local n = SIZE
local ptx, pty = {}, {}
local buckets, count = {}, 0
local r = 77
for i = 1, n do
  r = (r * 16807) % 2147483647
  ptx[i] = r % 2000
  r = (r * 16807) % 2147483647
  pty[i] = r % 2000
  local key = floor(ptx[i] / 64) .. "," .. floor(pty[i] / 64)
  local c = buckets[key]
  if c then buckets[key] = c + 1 else buckets[key] = 1 count = count + 1 end
end
local near = 0
for i = 1, n do
  local cx, cy = floor(ptx[i] / 64), floor(pty[i] / 64)
  for di = -1, 1 do
    for dj = -1, 1 do
      local c = buckets[(cx + di) .. "," .. (cy + dj)]
      if c then near = near + c end
    end
  end
end
return near + count * 10000000
