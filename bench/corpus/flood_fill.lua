local fw = 16
local field = {}
for i = 0, fw - 1 do field[i] = {} end
local function fill(i, j)
  if i < 0 or j < 0 or i >= fw or j >= fw then return 0 end
  local row = field[i]
  if row[j] ~= 0 then return 0 end
  row[j] = 2
  return 1 + fill(i + 1, j) + fill(i - 1, j) + fill(i, j + 1) + fill(i, j - 1)
end
local total = 0
for rep = 0, SIZE - 1 do
  for i = 0, fw - 1 do
    local row = field[i]
    for j = 0, fw - 1 do
      if (i * i + j * 3 + rep) % 7 == 0 then row[j] = 1 else row[j] = 0 end
    end
  end
  local regions, biggest = 0, 0
  for i = 0, fw - 1 do
    for j = 0, fw - 1 do
      if field[i][j] == 0 then
        local n = fill(i, j)
        regions = regions + 1
        if n > biggest then biggest = n end
      end
    end
  end
  total = total + regions * 1000 + biggest
end
return total
