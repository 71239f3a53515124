local sqrt, floor = math.sqrt, math.floor
local function vec_length(vx, vy) return sqrt(vx * vx + vy * vy) end
local n = SIZE
local bx, by, bvx, bvy = {}, {}, {}, {}
for i = 1, n do
  local k = i - 1
  bx[i] = (k * 37) % 640
  by[i] = (k * 91) % 480
  bvx[i] = (k * 13) % 7 - 3
  bvy[i] = (k * 17) % 5 - 2
end
for step = 1, 10 do
  for i = 1, n do
    local cx, cy, ax, ay, sx, sy, cnt = 0, 0, 0, 0, 0, 0, 0
    local px, py = bx[i], by[i]
    for j = 1, n do
      if j ~= i then
        local ddx, ddy = bx[j] - px, by[j] - py
        local d2 = ddx * ddx + ddy * ddy
        if d2 < 2500 then
          cx = cx + bx[j]
          cy = cy + by[j]
          ax = ax + bvx[j]
          ay = ay + bvy[j]
          cnt = cnt + 1
          if d2 < 100 then
            sx = sx - ddx
            sy = sy - ddy
          end
        end
      end
    end
    if cnt > 0 then
      bvx[i] = bvx[i] + ((cx / cnt - px) * 0.01 + (ax / cnt - bvx[i]) * 0.125 + sx * 0.05)
      bvy[i] = bvy[i] + ((cy / cnt - py) * 0.01 + (ay / cnt - bvy[i]) * 0.125 + sy * 0.05)
    end
    local len = vec_length(bvx[i], bvy[i])
    if len > 4 then
      bvx[i] = bvx[i] / len * 4
      bvy[i] = bvy[i] / len * 4
    end
  end
  for i = 1, n do
    local px, py = bx[i] + bvx[i], by[i] + bvy[i]
    if px < 0 then px = px + 640 end
    if px >= 640 then px = px - 640 end
    if py < 0 then py = py + 480 end
    if py >= 480 then py = py - 480 end
    bx[i], by[i] = px, py
  end
end
local sum = 0
for i = 1, n do sum = sum + (bx[i] + by[i]) end
return floor(sum * 100)
