#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
# What each audit message that a test repository received says, one line
# per message: the syslog header fields that do not change from run to
# run, then the event, the participants and the objects of its XML. A line
# that is no RFC 5424 message, or XML that does not parse, ends the run
# with the reason.
import base64
import re
import sys
import xml.etree.ElementTree as ET

HEADER = re.compile(r'<(\d+)>1 (\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z) (\S+) (\S+) (\d+) (\S+) - \ufeff(.*)\Z')


def code(element):
    return element.get('csd-code') if element is not None else '-'


def summarize(xml):
    root = ET.fromstring(xml.encode('utf-8'))
    assert root.tag == 'AuditMessage', root.tag
    event = root.find('EventIdentification')
    parts = ['event=%s/%s/%s' % (code(event.find('EventID')), event.get('EventActionCode'),
                                 event.get('EventOutcomeIndicator'))]
    types = [code(t) for t in event.findall('EventTypeCode')]
    if types:
        parts.append('type=' + ','.join(types))
    why = event.find('EventOutcomeDescription')
    if why is not None:
        parts.append('why=' + why.text)
    for participant in root.findall('ActiveParticipant'):
        parts.append('participant=' + '/'.join([
            participant.get('UserID'), participant.get('AlternativeUserID', ''),
            participant.get('UserIsRequestor'), code(participant.find('RoleIDCode')),
            participant.get('NetworkAccessPointID', ''),
            participant.get('NetworkAccessPointTypeCode', '')]))
    parts.append('source=' + root.find('AuditSourceIdentification').get('AuditSourceID'))
    for item in root.findall('ParticipantObjectIdentification'):
        fields = [item.get('ParticipantObjectID'), item.get('ParticipantObjectTypeCode'),
                  item.get('ParticipantObjectTypeCodeRole'),
                  code(item.find('ParticipantObjectIDTypeCode'))]
        name = item.find('ParticipantObjectName')
        if name is not None:
            fields.append('name=' + name.text)
        query = item.find('ParticipantObjectQuery')
        if query is not None:
            fields.append('query=' + base64.b64decode(query.text, validate=True).hex())
        for detail in item.findall('ParticipantObjectDetail'):
            fields.append(detail.get('type') + '=' +
                          base64.b64decode(detail.get('value'), validate=True).decode('utf-8'))
        for description in item.findall('ParticipantObjectDescription'):
            fields.append('description=' + description.text)
        for accession in item.findall('Accession'):
            fields.append('accession=' + accession.get('Number'))
        for mpps in item.findall('MPPS'):
            fields.append('mpps=' + mpps.get('UID'))
        parts.append('object=' + '/'.join(fields))
    return ' | '.join(parts)


def main():
    sys.stdout.reconfigure(encoding='utf-8')
    with open(sys.argv[1], encoding='utf-8') as received:
        for number, line in enumerate(received, 1):
            header = HEADER.match(line.rstrip('\n'))
            if not header:
                sys.exit('message %d is no RFC 5424 syslog message: %r' % (number, line))
            pri, _, host, app, _, msgid, xml = header.groups()
            try:
                body = summarize(xml)
            except Exception as error:
                sys.exit('message %d: %s: %s' % (number, type(error).__name__, error))
            print('%s %s %s %s | %s' % (pri, host, app, msgid, body))


main()
