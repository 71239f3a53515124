local n = 2000
local px, py, vx, vy, life = {}, {}, {}, {}, {}
local r = 3
for i = 1, n do
  px[i], py[i] = 320, 100
  r = (r * 16807) % 2147483647
  vx[i] = (r % 200) / 50 - 2
  r = (r * 16807) % 2147483647
  vy[i] = -(r % 300) / 50
  life[i] = 20 + (i - 1) % 40
end
for frame = 1, SIZE do
  for i = 1, n do
    local pvy = vy[i] + 0.25
    local pvx = vx[i] * 0.99
    local x, y = px[i] + pvx, py[i] + pvy
    if y > 400 then
      y = 400
      pvy = -pvy * 0.5
    end
    local l = life[i] - 1
    if l <= 0 then
      x, y = 320, 100
      r = (r * 16807) % 2147483647
      pvx = (r % 200) / 50 - 2
      r = (r * 16807) % 2147483647
      pvy = -(r % 300) / 50
      l = 20 + r % 40
    end
    px[i], py[i], vx[i], vy[i], life[i] = x, y, pvx, pvy, l
  end
end
local sum, alive = 0, 0
for i = 1, n do
  sum = sum + (px[i] + py[i])
  if life[i] > 10 then alive = alive + 1 end
end
return math.floor(sum) + alive * 100000000
