local function rect_overlap(x1, y1, w1, h1, x2, y2, w2, h2)
  return x1 < x2 + w2 and x2 < x1 + w1 and y1 < y2 + h2 and y2 < y1 + h1
end
local n = SIZE
local bl, bt, bw, bh = {}, {}, {}, {}
local r = 12345
for i = 1, n do
  r = (r * 16807) % 2147483647
  bl[i] = r % 1000
  r = (r * 16807) % 2147483647
  bt[i] = r % 800
  bw[i] = 8 + (i - 1) % 24
  bh[i] = 8 + (i - 1) % 17
end
local hits = 0
for frame = 1, 3 do
  for i = 1, n do
    local x1, y1, w1, h1 = bl[i], bt[i], bw[i], bh[i]
    for j = i + 1, n do
      if rect_overlap(x1, y1, w1, h1, bl[j], bt[j], bw[j], bh[j]) then hits = hits + 1 end
    end
  end
  for i = 1, n do
    bl[i] = bl[i] + (i - 1) % 5 - 2
    bt[i] = bt[i] + (i - 1) % 3 - 1
  end
end
return hits
