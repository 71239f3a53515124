local cos, sin, abs, floor = math.cos, math.sin, math.abs, math.floor
local w = 32
local tile = {}
for i = 0, w - 1 do
  local row = {}
  tile[i] = row
  for j = 0, w - 1 do
    if i == 0 or j == 0 or i == w - 1 or j == w - 1 or ((i * 5 + j * 3) % 17 == 0 and (i > 20 or j > 20)) then
      row[j] = 1
    else
      row[j] = 0
    end
  end
end
local posx, posy = 10.5, 12.25
local total = 0
local n = SIZE
for ray = 0, n - 1 do
  local ang = ray * 6.283185307179586 / n + 0.001
  local dirx, diry = cos(ang), sin(ang)
  local cellx, celly = floor(posx), floor(posy)
  local deltax, deltay = abs(1 / dirx), abs(1 / diry)
  local stepx, stepy, sidex, sidey
  if dirx < 0 then
    stepx = -1
    sidex = (posx - cellx) * deltax
  else
    stepx = 1
    sidex = (cellx + 1 - posx) * deltax
  end
  if diry < 0 then
    stepy = -1
    sidey = (posy - celly) * deltay
  else
    stepy = 1
    sidey = (celly + 1 - posy) * deltay
  end
  local side = 0
  while tile[cellx][celly] == 0 do
    if sidex < sidey then
      sidex = sidex + deltax
      cellx = cellx + stepx
      side = 0
    else
      sidey = sidey + deltay
      celly = celly + stepy
      side = 1
    end
  end
  local dist
  if side == 0 then dist = sidex - deltax else dist = sidey - deltay end
  total = total + dist
end
return floor(total * 1000)
