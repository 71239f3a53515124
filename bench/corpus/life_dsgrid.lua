local w = 48
local g, h = {}, {}
local r = 11
for i = 0, w - 1 do
  local row = {}
  g[i], h[i] = row, {}
  for j = 0, w - 1 do
    r = (r * 16807) % 2147483647
    row[j] = (r % 4 == 0) and 1 or 0
  end
end
for gen = 1, SIZE do
  for i = 0, w - 1 do
    local out = h[i]
    for j = 0, w - 1 do
      local nb = 0
      for di = -1, 1 do
        local row = g[(i + di + w) % w]
        for dj = -1, 1 do
          if di ~= 0 or dj ~= 0 then nb = nb + row[(j + dj + w) % w] end
        end
      end
      if nb == 3 or (nb == 2 and g[i][j] == 1) then out[j] = 1 else out[j] = 0 end
    end
  end
  g, h = h, g
end
local live = 0
for i = 0, w - 1 do for j = 0, w - 1 do live = live + g[i][j] end end
return live
