local w = 100
local height, smooth = {}, {}
for i = 0, w - 1 do
  local h, s = {}, {}
  height[i], smooth[i] = h, s
  for j = 0, w - 1 do
    h[j] = (i * 31 + j * 17) % 64 + ((i * j) % 5) * 8
    s[j] = 0
  end
end
for pass = 1, SIZE do
  for i = 1, w - 2 do
    local up, row, down, out = height[i - 1], height[i], height[i + 1], smooth[i]
    for j = 1, w - 2 do
      local s = up[j - 1] + up[j] + up[j + 1]
        + row[j - 1] + row[j] + row[j + 1]
        + down[j - 1] + down[j] + down[j + 1]
      out[j] = s / 9
    end
  end
  for i = 1, w - 2 do
    local h, s = height[i], smooth[i]
    for j = 1, w - 2 do h[j] = s[j] end
  end
end
local sum = 0
for i = 0, w - 1 do
  local h = height[i]
  for j = 0, w - 1 do sum = sum + h[j] end
end
return math.floor(sum * 1000)
