// One run's result report: the candle chart with its trades, the balance
// chart, four blocks of statistics and the trade table.
import { el, labelled } from '../ui/dom.js';
import { mountFrame, whileWaiting } from '../ui/frame.js';
import { getJson, twiceEncoded } from '../ui/api.js';
import { localTradeTime, localDateTime, chartTickText } from '../lib/format.js';
import { DETAIL_BLOCKS, detailLines } from '../lib/statistics.js';
import {
  pairTones, tradeMarkers, candleSeries, balanceSeries, tradeNumbers, openingRange,
  paddedRange,
} from '../lib/trades.js';

const content = mountFrame('BackTest Detail');
const params = new URLSearchParams(location.search);
const ident = params.get('ident') ?? '';
const position = params.get('position') ?? '';
const len = params.get('len') ?? '';

function statBlock(title, lines) {
  return el('section', { class: 'stat-block', dataset: { title } }, el('h2', {}, title),
    lines.map(([label, value]) => labelled(label, value)));
}

function chartBox(title, id) {
  const box = el('div', { class: 'chart', id });
  return { box, section: el('section', { class: 'chart-block' }, el('h2', {}, title), box) };
}

const candles = chartBox('Trade result chart', 'candleChart');
const balance = chartBox('Balance chart', 'balanceChart');

function chartOptions(box) {
  return {
    width: box.clientWidth || 800,
    height: 400,
    layout: { background: { color: '#ffffff' }, textColor: '#333' },
    timeScale: { timeVisible: true, secondsVisible: false, tickMarkFormatter: chartTickText },
    localization: { timeFormatter: (seconds) => localDateTime(seconds * 1000) },
    autoSize: true,
  };
}

function drawCharts(report) {
  const charts = window.LightweightCharts;
  if (!charts) {
    candles.box.textContent = 'The chart library is not available.';
    return;
  }
  const candleChart = charts.createChart(candles.box, chartOptions(candles.box));
  const series = candleChart.addSeries(charts.CandlestickSeries, {});
  const bars = candleSeries(report.candleDtos);
  const markers = tradeMarkers(report.tradePointDtos);
  series.setData(bars);
  charts.createSeriesMarkers(series, markers);
  // Thousands of trades over months of bars would pile their labels on top
  // of each other: open on the latest bars, where they stand apart.
  const candleWidth = candles.box.clientWidth || 800;
  const range = openingRange(bars.map((b) => b.time), markers.map((m) => m.time), candleWidth)
    ?? paddedRange(bars.length, candleWidth);
  if (range) candleChart.timeScale().setVisibleLogicalRange(range);

  const balanceChart = charts.createChart(balance.box, chartOptions(balance.box));
  const line = balanceChart.addSeries(charts.LineSeries, { color: '#2196F3', lineWidth: 2 });
  const days = balanceSeries(report.balanceDtos);
  line.setData(days);
  // Everything, with room for the first and last dates of the time axis.
  const whole = paddedRange(days.length, balance.box.clientWidth || 800);
  if (whole) balanceChart.timeScale().setVisibleLogicalRange(whole);
}

function tradeTable(points) {
  const tones = pairTones(points);
  return el('table', { class: 'trades' },
    el('thead', {}, el('tr', {}, ['Time', 'Type', 'State', 'Volume', 'Pnl', 'Fee', 'Log']
      .map((h) => el('th', {}, h)))),
    el('tbody', {}, points.map((p, i) => {
      const numbers = tradeNumbers(p);
      return el('tr', { class: tones[i] ? 'tone-b' : 'tone-a' },
        el('td', {}, localTradeTime(p.tradeTime)),
        el('td', {}, p.type ?? ''),
        el('td', {}, p.status ?? ''),
        el('td', { class: 'number' }, numbers.volume),
        el('td', { class: 'number' }, numbers.pnl),
        el('td', { class: 'number' }, numbers.fee),
        el('td', { class: 'log' }, p.log ?? ''));
    })));
}

function show(report) {
  const r = report ?? {};
  content.append(
    candles.section,
    balance.section,
    el('div', { class: 'stat-grid' },
      DETAIL_BLOCKS.map((block) => statBlock(block.title, detailLines(block, report)))),
    el('section', { class: 'trade-block' }, el('h2', {}, 'Trade Data'),
      el('div', { class: 'table-wrap' }, tradeTable(Array.isArray(r.tradePointDtos) ? r.tradePointDtos : []))));
  if (report) drawCharts(r);
}

async function load() {
  try {
    const report = await whileWaiting(getJson('/api/backtestresult', {
      ident: twiceEncoded(ident), position, len,
    }));
    show(report);
  } catch (error) {
    content.append(el('div', { class: 'messages error' }, error.message));
    show(null);
  }
}

load();
